// URLs: RFC 3986 URI references, parsed strictly (a string with a space,
// a control or non-ASCII character, or a broken percent escape is not a
// URL), and file URLs made from paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class URL {
public:
    // None when the string is empty or not a valid URI reference.
    static std::optional<URL> parse(std::string_view text);
    // Whether parse gives a URL for the text, without making it.
    static bool isValid(std::string_view text);
    // A file URL for an absolute or relative path (relative paths resolve
    // against the current directory); characters outside the URL alphabet
    // are percent-encoded.
    static URL fileURL(const std::filesystem::path& path, bool isDirectory = false);

    const std::string& absoluteString() const { return text_; }
    // Lower-case scheme, empty for a relative reference.
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    // The percent-decoded path.
    std::string path() const;
    const std::string& encodedPath() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool isFileURL() const { return scheme_ == "file"; }
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    URL appendingPathComponent(std::string_view component) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

    static std::string percentDecode(std::string_view s);
    // Percent-encodes every byte outside unreserved and the given extra set.
    static std::string percentEncode(std::string_view s, std::string_view keep);

private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace foundation
