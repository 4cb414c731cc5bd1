// The log front: free functions that hand every message to the one installed sink, or drop it
// when none is installed.
#pragma once

#include <cstdint>

#include "MekBase.h"

namespace Log {

// The sink interface; MekLog implements it.
struct Hook : MekBase::Hook {
  virtual void Beep() = 0;
  virtual void Bool(bool b) = 0;
  virtual void Char(char16_t ch) = 0;
  virtual void ClearBuf() = 0;
  virtual void FlushBuf() = 0;
  virtual bool Guard(const MekBase::Object* o) = 0;
  virtual void Int(int64_t n) = 0;
  virtual void IntForm(int64_t n, int base, int minWidth, char16_t fillCh, bool showBase) = 0;
  virtual void Ln() = 0;
  virtual void Para() = 0;
  virtual void ParamMsg(const char16_t* s, const char16_t* p0, const char16_t* p1,
                        const char16_t* p2) = 0;
  virtual void Real(double x) = 0;
  virtual void RealForm(double x, int precision, int minW, int expW, char16_t fillCh) = 0;
  virtual void Set(MekBase::Set s) = 0;
  virtual void String(const char16_t* s) = 0;
  virtual void Tab() = 0;
  virtual void View(const MekBase::Object* v) = 0;
  virtual void ViewForm(const MekBase::Object* v, int w, int h) = 0;
};

extern Hook* hook;  // the installed sink, null until one is installed
extern bool synch;  // flush an attached file after every write; true from start

// Installs `h`, replacing any earlier sink, without checks.
void SetHook(Hook* h);

void Beep();
void Bool(bool b);
void Char(char16_t ch);
void ClearBuf();
void FlushBuf();
bool Guard(const MekBase::Object* o);
void Int(int64_t n);
void IntForm(int64_t n, int base, int minWidth, char16_t fillCh, bool showBase);
void Ln();
void Para();
void ParamMsg(const char16_t* s, const char16_t* p0, const char16_t* p1, const char16_t* p2);
void Msg(const char16_t* s);
void Real(double x);
void RealForm(double x, int precision, int minW, int expW, char16_t fillCh);
void Set(MekBase::Set s);
void String(const char16_t* s);
void Tab();
void View(const MekBase::Object* v);
void ViewForm(const MekBase::Object* v, int w, int h);

}  // namespace Log
