/*
 * Turns the readable source forms of the stored resources into what the generator stores: a
 * numbered message catalogue into a list of ASCII texts, and a line-based dialog description into
 * a binary Windows dialog template. Both readers go line by line, skip empty lines and lines
 * starting with '#', and throw std::runtime_error naming the file and line. The dialog reader
 * first collects its single dialog line and the control lines after it, then writes the header and
 * each control through TemplateWriter, which lays values out little-endian. message_conversions
 * separately lists the printf conversions of a message text.
 */
#include "resource_source.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// Only \n and \" are escapes; any other backslash, including a trailing one, is kept. The text
// a\nb becomes three characters: a, a newline, b.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '"')) {
      out += text[i + 1] == 'n' ? '\n' : '"';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits a line into words; a double-quoted word may hold blanks and \n.
std::vector<std::string> split_words(const std::string& line, const std::string& where) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
    } else if (line[i] == '"') {
      // A quote with a backslash just before it does not close the word, so the search moves on
      // past it; unescape then turns that \" into a plain quote.
      size_t end = line.find('"', i + 1);
      while (end != std::string::npos && line[end - 1] == '\\') end = line.find('"', end + 1);
      if (end == std::string::npos) throw std::runtime_error(where + ": unterminated text");
      words.push_back(unescape(line.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else {
      // An unquoted word runs to the next blank or tab, or to the end of the line.
      size_t end = line.find_first_of(" \t", i);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

const std::map<std::string, uint32_t> STYLE_BITS = {
    {"WS_POPUP", 0x80000000},   {"WS_CHILD", 0x40000000},   {"WS_VISIBLE", 0x10000000}, {"WS_CAPTION", 0x00C00000},
    {"WS_BORDER", 0x00800000},  {"WS_SYSMENU", 0x00080000}, {"WS_GROUP", 0x00020000},   {"WS_TABSTOP", 0x00010000},
    {"DS_MODALFRAME", 0x80},    {"DS_SETFONT", 0x40},       {"DS_3DLOOK", 0x4},         {"SS_LEFT", 0x0},
    {"SS_CENTER", 0x1},         {"SS_NOPREFIX", 0x80},      {"ES_LEFT", 0x0},           {"ES_PASSWORD", 0x20},
    {"ES_AUTOHSCROLL", 0x80},   {"BS_PUSHBUTTON", 0x0},     {"BS_DEFPUSHBUTTON", 0x1},  {"BS_AUTOCHECKBOX", 0x3},
    {"WS_VSCROLL", 0x00200000}, {"ES_MULTILINE", 0x4},      {"ES_AUTOVSCROLL", 0x40},   {"ES_READONLY", 0x800},
};

// Predefined window classes are stored as ordinals.
const std::map<std::string, uint16_t> CLASS_ATOMS = {{"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82}};

// Names are joined by '|' with no blanks: "WS_POPUP|WS_CAPTION" gives 0x80000000 | 0x00C00000 =
// 0x80C00000. Any name not in STYLE_BITS throws.
uint32_t parse_styles(const std::string& text, const std::string& where) {
  uint32_t style = 0;
  std::stringstream names(text);
  std::string name;
  while (std::getline(names, name, '|')) {
    auto it = STYLE_BITS.find(name);
    if (it == STYLE_BITS.end()) throw std::runtime_error(where + ": unknown style " + name);
    style |= it->second;
  }
  return style;
}

// Accumulates the template bytes, each value little-endian; take() moves them out, so the writer
// is used once.
class TemplateWriter {
 public:
  void u16(uint32_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // Each byte is widened to one 16-bit unit and a zero unit ends the string: "OK" becomes 4F 00 4B
  // 00 00 00.
  void text(const std::string& s) {  // UTF-16, as the template wants; ASCII only
    for (unsigned char c : s) u16(c);
    u16(0);
  }
  // Called before each control record, which the template format requires to start on a 4-byte
  // boundary.
  void align4() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// std::stoi skips leading blanks and stops at the first non-digit, so "12px" gives 12; a word with
// no leading number throws here with the line named.
int to_int(const std::string& word, const std::string& where) {
  try {
    return std::stoi(word);
  } catch (const std::exception&) {
    throw std::runtime_error(where + ": not a number: " + word);
  }
}

}  // namespace

std::vector<uint8_t> read_dialog_template(const std::string& path, std::vector<TemplateControl>* placed) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::vector<std::string>> controls;
  std::vector<std::string> dialog;
  std::string line;
  // The count includes skipped lines, so every message points at the real line of the file.
  for (int line_number = 1; std::getline(in, line); ++line_number) {
    std::string where = path + ":" + std::to_string(line_number);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> words = split_words(line, where);
    // A dialog line has nine words: "dialog", x, y, cx, cy, title, font name, point size, styles.
    // A control line has "control", id, class, text, styles, x, y, cx, cy. The location is
    // appended as a tenth word so later errors can name the line.
    if (words[0] == "dialog" && words.size() == 9 && dialog.empty()) {
      dialog = words;
      dialog.push_back(where);
    } else if (words[0] == "control" && words.size() == 9 && !dialog.empty()) {
      words.push_back(where);
      controls.push_back(words);
    } else {
      throw std::runtime_error(where + ": expected a dialog line, then control lines");
    }
  }
  if (dialog.empty()) throw std::runtime_error(path + ": no dialog line");

  TemplateWriter t;
  const std::string& where = dialog[9];
  // The header follows DLGTEMPLATE order: style, extended style, control count, x, y, cx, cy, then
  // the menu and class.
  t.u32(parse_styles(dialog[8], where));
  t.u32(0);  // extended style
  t.u16(static_cast<uint32_t>(controls.size()));
  for (int i = 1; i <= 4; ++i) t.u16(static_cast<uint16_t>(to_int(dialog[i], where)));
  t.u16(0);  // no menu
  t.u16(0);  // the predefined dialog class
  t.text(dialog[5]);
  // The point size precedes the typeface in the template, so word 7 is written before word 6.
  t.u16(static_cast<uint16_t>(to_int(dialog[7], where)));
  t.text(dialog[6]);
  for (const auto& c : controls) {
    const std::string& at = c[9];
    t.align4();
    // Every control gets WS_CHILD and WS_VISIBLE whatever its own styles say.
    t.u32(0x40000000 | 0x10000000 | parse_styles(c[4], at));  // WS_CHILD | WS_VISIBLE
    t.u32(0);
    // Recorded after style and extended style but before x, so y sits two bytes past the current
    // size: a record aligned at 40 has x at 48 and y at 50.
    if (placed)
      placed->push_back({static_cast<uint16_t>(to_int(c[1], at)), static_cast<uint16_t>(to_int(c[6], at)),
                         static_cast<uint32_t>(t.size() + 2)});  // behind x
    for (int i = 5; i <= 8; ++i) t.u16(static_cast<uint16_t>(to_int(c[i], at)));
    t.u16(static_cast<uint16_t>(to_int(c[1], at)));
    // A predefined class is written as 0xFFFF and its ordinal; any other class name as a string.
    auto atom = CLASS_ATOMS.find(c[2]);
    if (atom != CLASS_ATOMS.end()) {
      t.u16(0xFFFF);
      t.u16(atom->second);
    } else {
      t.text(c[2]);
    }
    t.text(c[3]);
    t.u16(0);  // no creation data
  }
  return t.take();
}

std::string message_conversions(const std::string& text) {
  std::string kinds;
  // Each '%' is followed past flags, width and precision, then an optional 'l' and the letter.
  // Tracing "%-5lu%%%s": the first gives 'l', "%%" is skipped, "%s" gives 's', so the result is
  // "ls".
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    size_t end = text.find_first_not_of("-+ #0123456789.", at + 1);
    if (end == std::string::npos) throw std::runtime_error("a % at the end of: " + text);
    // A doubled percent is a literal; moving to the second '%' keeps it from starting a
    // conversion.
    if (end == at + 1 && text[end] == '%') {
      at = end;
      continue;
    }
    const bool is_long = text[end] == 'l';
    if (is_long) ++end;
    const char letter = end < text.size() ? text[end] : 0;
    if (letter == 's' && !is_long) {
      kinds += 's';
    } else if ((letter == 'd' || letter == 'i') && !is_long) {
      kinds += 'd';
    } else if (letter == 'u' || letter == 'x' || letter == 'X') {
      kinds += is_long ? 'l' : 'u';
    } else {
      // Anything else, such as %c, %p, %ld or %ls, throws.
      throw std::runtime_error("a conversion the check of its callers does not know: " + text.substr(at, end + 1 - at));
    }
    at = end;
  }
  return kinds;
}

std::vector<std::string> read_message_catalogue(const std::string& path, std::vector<std::string>* names) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::string> messages;
  std::string line;
  for (int line_number = 1; std::getline(in, line); ++line_number) {
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(line_number);
    const size_t tab = line.find('\t');
    const size_t name_end = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    // A line is number, tab, name, tab, text; the number must be all digits and equal the count
    // read so far, so "3\tMSG_OPEN\t..." is accepted only as the fourth message.
    if (name_end == std::string::npos || line.find_first_not_of("0123456789") != tab || tab == 0 ||
        std::stoul(line.substr(0, tab)) != messages.size())
      throw std::runtime_error(where + ": expected message " + std::to_string(messages.size()) +
                               " as number, name and text");
    const std::string name = line.substr(tab + 1, name_end - tab - 1);
    // A name is "MSG_" plus at least one capital, digit or underscore; "MSG_" alone is refused.
    const bool named = name.size() > 4 && name.compare(0, 4, "MSG_") == 0 &&
                       name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
    if (name != UNNAMED_MESSAGE && !named) throw std::runtime_error(where + ": a name is MSG_ and capitals, or -");
    // The text is everything after the second tab, further tabs included.
    std::string text = unescape(line.substr(name_end + 1));
    for (unsigned char c : text)
      if (c >= 0x80) throw std::runtime_error(where + ": not ASCII");
    messages.push_back(text);
    if (names) names->push_back(name);
  }
  return messages;
}
