// The log front: each operation goes to the installed sink, or nowhere.
#include "Log.h"

namespace Log {

// Null until SetHook stores a sink, so each forwarder tests it first; a message sent before that
// is dropped, not kept for later.
Hook* hook = nullptr;
bool synch = true;

// Stores the pointer alone, so the sink must outlive its use here; passing null silences the log
// again.
void SetHook(Hook* h) { hook = h; }

void Beep() {
  if (hook) hook->Beep();
}
void Bool(bool b) {
  if (hook) hook->Bool(b);
}
void Char(char16_t ch) {
  if (hook) hook->Char(ch);
}
void ClearBuf() {
  if (hook) hook->ClearBuf();
}
void FlushBuf() {
  if (hook) hook->FlushBuf();
}
// Without a sink the answer is false, so callers need no test of their own.
bool Guard(const MekBase::Object* o) { return hook ? hook->Guard(o) : false; }
void Int(int64_t n) {
  if (hook) hook->Int(n);
}
// base, minWidth and fillCh pass on unchecked; their limits are the sink's to enforce.
void IntForm(int64_t n, int base, int minWidth, char16_t fillCh, bool showBase) {
  if (hook) hook->IntForm(n, base, minWidth, fillCh, showBase);
}
void Ln() {
  if (hook) hook->Ln();
}
void Para() {
  if (hook) hook->Para();
}
void ParamMsg(const char16_t* s, const char16_t* p0, const char16_t* p1, const char16_t* p2) {
  if (hook) hook->ParamMsg(s, p0, p1, p2);
}
// Takes the ParamMsg path with empty strings, not null pointers, so the sink needs no separate
// entry for plain messages.
void Msg(const char16_t* s) { ParamMsg(s, u"", u"", u""); }
void Real(double x) {
  if (hook) hook->Real(x);
}
void RealForm(double x, int precision, int minW, int expW, char16_t fillCh) {
  if (hook) hook->RealForm(x, precision, minW, expW, fillCh);
}
void Set(MekBase::Set s) {
  if (hook) hook->Set(s);
}
void String(const char16_t* s) {
  if (hook) hook->String(s);
}
void Tab() {
  if (hook) hook->Tab();
}
void View(const MekBase::Object* v) {
  if (hook) hook->View(v);
}
void ViewForm(const MekBase::Object* v, int w, int h) {
  if (hook) hook->ViewForm(v, w, h);
}

}  // namespace Log
