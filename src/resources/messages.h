// The numbered messages, looked up in the decoded message store. Their
// numbers, names and conversions come from the catalogue
// (src/resources/messages.txt) by way of the generated message_numbers.h.
//
// Each caller that names a message is checked at compile time: a message
// shown as it is must hold no conversion, and one formatted must take the
// caller's arguments, one for one and of the types its conversions read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/platform.h"
#include "resources/message_numbers.h"
#include "resources/store_layout.h"

// The decoded message store and where each message begins in it.
struct MessageStore {
  const char* blob;
  const MessageOffset* offsets;
};

// The letter of MESSAGE_CONVERSIONS that reads an argument of type T: 0 for
// none.
template <typename T>
constexpr char conversion_for() {
  if constexpr (std::is_same_v<T, int>) return 'd';
  if constexpr (std::is_same_v<T, unsigned>) return 'u';
  if constexpr (std::is_same_v<T, unsigned long>) return 'l';
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) return 's';
  return 0;
}

// True when message n's conversions read arguments of the types Args, one
// for one; with `leading`, the message may stop before the last of them, as
// printf lets it. Without, the extra arguments are refused too: a message
// that lost a conversion would hide what its caller meant to show.
template <typename... Args>
constexpr bool message_takes(MessageNumber n, bool leading = false) {
  const char wanted[] = {conversion_for<Args>()..., 0};
  const char* kinds = MESSAGE_CONVERSIONS[n];
  size_t i = 0;
  while (kinds[i] && kinds[i] == wanted[i]) ++i;
  return kinds[i] == 0 && (leading || i == sizeof wanted - 1);
}

// Named in the compiler's error where a caller's arguments do not fit.
void message_does_not_take_these_arguments();

// A message number, checked where it is written as a constant against the
// arguments its text is to be formatted with. A function that formats a
// message it is handed takes one of these, so that its callers are checked.
template <typename... Args>
struct MessageFor {
  int number;
  consteval MessageFor(MessageNumber n) : number(n) {
    if (!message_takes<Args...>(n)) message_does_not_take_these_arguments();
  }
};
// The same for a function that formats each message it is handed with all
// of Args, some of its messages showing only the first of them.
template <typename... Args>
struct MessageForLeading {
  int number;
  consteval MessageForLeading(MessageNumber n) : number(n) {
    if (!message_takes<Args...>(n, true)) message_does_not_take_these_arguments();
  }
};

// Where message n begins: for the checked accessors below alone.
inline const char* stored_message(const MessageStore& store, int number) { return store.blob + store.offsets[number]; }

// The text of message n, which holds no conversion.
inline const char* message_text(const MessageStore& store, MessageFor<> message) {
  return stored_message(store, message.number);
}

// The text of a message that takes arguments of the types Args, for a caller
// that formats it in its own way.
template <typename... Args>
[[gnu::always_inline]] inline const char* message_format(const MessageStore& store,
                                                         std::type_identity_t<MessageFor<Args...>> message) {
  return stored_message(store, message.number);
}

// Formats message n with `args` into `buffer`, as format_text does. Both
// are inlined whatever the optimiser thinks: each is a call to format_text,
// and a function of their own for each list of arguments would grow the
// Windows stub.
template <typename... Args>
[[gnu::always_inline]] inline int format_message(char* buffer, size_t capacity, const MessageStore& store,
                                                 std::type_identity_t<MessageFor<Args...>> message, Args... args) {
  return format_text(buffer, capacity, message_format<Args...>(store, message), args...);
}

// The main dialog template, which follows the last message in the store.
inline const char* main_dialog_template(const MessageStore& store) { return stored_message(store, MESSAGE_SLOTS); }
