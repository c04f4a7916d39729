// Stores the cookies of a reply head made of the input's lines (the first line is the post
// host), then builds the Cookie text for that host: only the Port list failure may come out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/CookieStore.h"
#include "delivery/RequestHead.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const std::string host = lines.front();
  lines.erase(lines.begin());
  const auto now = marrowby::CookieStore::Clock::time_point(std::chrono::seconds(1767225600));
  marrowby::CookieStore store;
  try {
    store.StoreFromHead(marrowby::HeaderFields(std::move(lines)), host, now);
  } catch (const marrowby::EConvertError&) {
  }
  const std::string text = store.CookieTextFor(host, "/a/b/", now + std::chrono::seconds(1));
  if (!text.empty()) {
    const std::string sent = marrowby::FoldHeaderLine("Cookie: " + text);
    if (sent.find("\r\n\r\n") != std::string::npos) __builtin_trap();
  }
  return 0;
}
