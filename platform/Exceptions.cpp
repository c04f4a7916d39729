/*
 * Builds the message texts for two failure kinds: the invalid-integer text and the socket error
 * text, which comes from its number.
 */
#include "platform/Exceptions.h"

#include "platform/SocketErrors.h"

namespace marrowby {

std::string InvalidIntegerMessage(const std::string& text) {
  return "'" + text + "' is not a valid integer value";
}

EIdSocketError::EIdSocketError(int number)
    : EIdException(SocketErrorMessage(number)), number_(number) {}

}  // namespace marrowby
