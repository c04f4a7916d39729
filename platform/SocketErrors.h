// Socket error numbers (those of Windows Sockets, which the messages the user reads are built
// from) and their texts.
#pragma once

#include <string>

namespace marrowby {

// The text for a socket error number; empty for a number outside the table.
const char* SocketErrorText(int number);

// "Socket Error # <number>\r\n<text>".
std::string SocketErrorMessage(int number);

}  // namespace marrowby
