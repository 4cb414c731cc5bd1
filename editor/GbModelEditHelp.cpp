// The key help that F1 shows over the scene: the key table by group, laid out in columns of
// character cells, on a light panel that reads on any background.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "GbModelEdit.h"
#include "MekSDL.h"

namespace GbModelEdit {

namespace {

constexpr char16_t title[] = u"Key help (F1 or Escape hides it)";
constexpr char16_t more[] = u"More: larger window or right Shift + -";
// Blank cells between two columns; the keys are set in by one more.
constexpr int32_t gap = 1;

// The panel: paper white, a dark edge.
constexpr double paper[3] = {0.94, 0.93, 0.88};
constexpr double edge[3] = {0.25, 0.25, 0.25};

struct Line {
  std::u16string text;
  bool heading = false;
};

// The bindings under their group's heading, the keys in a column of their own. Keys that act
// whatever modifiers are held lead the plain group.
std::vector<Line> Body() {
  struct Section {
    const char16_t* heading;
    KeyGroup a, b;
  } const sections[] = {
      {u"Plain keys and the mouse", KeyGroup::anyMods, KeyGroup::plain},
      {u"Left Ctrl +", KeyGroup::command, KeyGroup::command},
      {u"Right Shift +", KeyGroup::text, KeyGroup::text},
  };
  size_t labelW = 0;
  for (const Binding& b : Bindings())
    labelW = std::max(labelW, std::char_traits<char16_t>::length(b.label));
  std::vector<Line> out;
  for (const Section& s : sections) {
    out.push_back({s.heading, true});
    for (const Binding& b : Bindings()) {
      if (b.group != s.a && b.group != s.b) continue;
      std::u16string t = u" ";
      t += b.label;
      t.resize(1 + labelW + 1, u' ');
      out.push_back({t + b.does, false});
    }
  }
  return out;
}

// Lays `body` out in columns `height` rows high, `colW` cells wide, at most `ncols` of them: a
// column never ends with a heading. The rows, and how many lines were placed.
size_t Flow(const std::vector<Line>& body, int32_t height, int32_t colW, int32_t ncols,
            std::vector<std::u16string>& rows) {
  rows.assign(static_cast<size_t>(std::max(height, 0)), u"");
  size_t i = 0;
  for (int32_t c = 0; c < ncols && i < body.size(); ++c) {
    for (int32_t r = 0; r < height && i < body.size(); ++r) {
      if (body[i].heading && r == height - 1) break;
      std::u16string& row = rows[static_cast<size_t>(r)];
      row.resize(static_cast<size_t>(c) * (colW + gap), u' ');
      row += body[i++].text;
    }
  }
  return i;
}

}  // namespace

std::vector<std::u16string> HelpRows(int32_t cols, int32_t rows) {
  if (cols <= 0 || rows <= 0) return {};
  const std::vector<Line> body = Body();
  int32_t colW = 0;
  for (const Line& l : body) colW = std::max(colW, static_cast<int32_t>(l.text.size()));
  const int32_t ncols = std::max(1, (cols + gap) / (colW + gap));

  std::vector<std::u16string> out{title};
  std::vector<std::u16string> flowed;
  bool whole = colW <= cols && Flow(body, rows - 1, colW, ncols, flowed) == body.size();
  if (!whole) Flow(body, rows - 2, colW, ncols, flowed);
  out.insert(out.end(), flowed.begin(), flowed.end());
  if (!whole) out.push_back(more);
  // One row only: that not all is shown matters more than the title.
  if (rows == 1 && !whole) out = {more};
  while (!out.empty() && static_cast<int32_t>(out.size()) > rows) out.pop_back();
  for (std::u16string& r : out) {
    if (static_cast<int32_t>(r.size()) > cols) r.resize(static_cast<size_t>(cols));
    while (!r.empty() && r.back() == u' ') r.pop_back();
  }
  return out;
}

void DrawHelp() {
  if (!font) return;
  int w = 0, h = 0;
  window->GLGetDrawableSize(w, h);
  int32_t cw = 0, ch = 0;
  TextSize(u" ", cw, ch);
  if (cw <= 0 || ch <= 0) return;
  // Half a cell of paper round the text, inside an edge of one pixel.
  const int32_t pad = std::max(cw / 2, 1), line = 1;
  const std::vector<std::u16string> rows = HelpRows((w - 2 * pad) / cw, (h - 2 * pad) / ch);
  if (rows.empty()) return;
  size_t longest = 0;
  for (const std::u16string& r : rows) longest = std::max(longest, r.size());
  const int32_t pw = static_cast<int32_t>(longest) * cw + 2 * pad;
  const int32_t ph = static_cast<int32_t>(rows.size()) * ch + 2 * pad;
  const int32_t x0 = std::max((w - pw) / 2, 0), y0 = std::max((h - ph) / 2, 0);

  FillRect(x0, y0, x0 + pw, y0 + ph, paper[0], paper[1], paper[2], 1);
  DrawRect(x0, y0, x0 + pw, y0 + ph, line, edge[0], edge[1], edge[2], 1);
  std::vector<const char16_t*> texts;
  for (const std::u16string& r : rows) texts.push_back(r.c_str());
  DrawTextLines(texts.data(), static_cast<int32_t>(texts.size()), x0 + pad, y0 + pad, ch);
}

}  // namespace GbModelEdit
