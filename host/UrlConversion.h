// The host's string-to-URL conversion for values coming from JavaScript:
// a string with a scheme is parsed as a URL ("https://x/y", "data:...",
// "file:///a"); a bare absolute path ("/a/b c.mp3") becomes a file URL; a
// relative path ("Sounds.bundle/a.wav") becomes a file URL inside the main
// bundle's folder, where the application's resources are. An empty string,
// a string with a scheme that does not parse, a path holding a NUL byte
// (which would cut it short where it is used) and values that are not
// strings give none. A Value holding a boxed URL gives that URL.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/Url.h"
#include "foundation/Value.h"

namespace host {

std::optional<foundation::URL> convertToURL(std::string_view text);
std::optional<foundation::URL> convertToURL(const foundation::Value& value);
// Whether convertToURL gives a URL for the text, without making it.
bool isConvertibleToURL(std::string_view text);

}  // namespace host
