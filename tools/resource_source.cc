/*
 * Parses a message catalogue line by line into ASCII strings, resolving escapes through unescape
 * before each text is checked and stored.
 */
#include "resource_source.h"

#include <fstream>
#include <stdexcept>

namespace {

// Only \n and \" are resolved; any other backslash, including a trailing one, is copied unchanged.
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

}  // namespace

std::vector<std::string> read_message_catalogue(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::string> messages;
  std::string line;
  // line_number also counts skipped blank and comment lines, so errors name the real file line.
  for (int line_number = 1; std::getline(in, line); ++line_number) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    // Numbers must run 0, 1, 2 in file order, so the third message line must begin "2" and a tab.
    if (tab == std::string::npos || std::stoul(line.substr(0, tab)) != messages.size())
      throw std::runtime_error(path + ":" + std::to_string(line_number) + ": expected message " +
                               std::to_string(messages.size()));
    std::string text = unescape(line.substr(tab + 1));
    // Checked after unescaping, on the final text.
    for (unsigned char c : text)
      if (c >= 0x80) throw std::runtime_error(path + ":" + std::to_string(line_number) + ": not ASCII");
    messages.push_back(text);
  }
  return messages;
}
