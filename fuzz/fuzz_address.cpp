// Splits and settles arbitrary addresses, the first input line being the kept path: only the
// refusals of the failure kinds may come out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "delivery/Address.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view kept = newline == std::string_view::npos ? "" : input.substr(0, newline);
  const std::string_view url =
      newline == std::string_view::npos ? input : input.substr(newline + 1);
  const marrowby::AddressParts parts = marrowby::SplitAddress(url, kept);
  try {
    const marrowby::Endpoint endpoint = marrowby::SettleAddress(parts);
    if (endpoint.target.empty() || endpoint.port < 0 || endpoint.port > 65535) __builtin_trap();
  } catch (const marrowby::EIdUnknownProtocol&) {
  } catch (const marrowby::EConvertError&) {
  } catch (const marrowby::EIdIOHandlerPropInvalid&) {
  }
  return 0;
}
