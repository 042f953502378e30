#include "platform/posix/console_input.h"

#include <cstdio>
#include <cstring>

bool read_answer(char* buffer, size_t capacity, bool& too_long) {
  too_long = false;
  if (!fgets(buffer, static_cast<int>(capacity), stdin)) {
    fputs("\nno answer: standard input is closed\n", stderr);
    return false;
  }
  size_t length = strcspn(buffer, "\r\n");
  if (buffer[length] == 0 && length == capacity - 1) {
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
    too_long = true;
  }
  buffer[length] = 0;
  return true;
}
