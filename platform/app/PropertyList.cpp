/*
 * Reads an XML property list into one foundation::Value with GLib's GMarkup event parser. The
 * start, end and text callbacks share a Parser. The dict, array and plist elements push frames,
 * and scalar elements collect their text until their end tag converts it. Each finished value is
 * attached to the innermost open frame. Any structural or conversion error sets the failed flag
 * and a GError, which stops GMarkup, and the whole document is then rejected.
 */
#include "platform/app/PropertyList.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/Base64.h"

namespace platform {

namespace {

// One open container on the parse stack; key holds a dictionary key that has been read and still
// awaits its value.
struct Frame {
    foundation::Value container;  // a dictionary or an array; null for <plist>
    std::optional<std::string> key;
};

struct Parser {
    std::vector<Frame> frames;
    std::optional<foundation::Value> root;
    std::string leaf;  // the open scalar element, empty when none
    std::string text;
    bool failed = false;

    // Attaches a finished value to the innermost frame and answers false when it has nowhere to
    // go: outside any frame, in a dictionary with no pending key, or as a second root. In a
    // dictionary the pending key is consumed, so <key>a</key><string>x</string> inserts a -> "x",
    // and a repeated key replaces the earlier value.
    bool add(foundation::Value value) {
        if (frames.empty()) return false;
        Frame& parent = frames.back();
        if (auto* d = parent.container.asDictionary()) {
            if (!parent.key) return false;
            d->insert_or_assign(*parent.key, std::move(value));
            parent.key.reset();
        } else if (auto* a = parent.container.asArray()) {
            a->push_back(std::move(value));
        } else {
            if (root) return false;
            root = std::move(value);
        }
        return true;
    }
};

std::optional<foundation::Value> scalar(const std::string& element, const std::string& text) {
    if (element == "string") return foundation::Value(text);
    if (element == "integer") {
        char* end = nullptr;
        long long v = std::strtoll(text.c_str(), &end, 10);
        // The whole text must be the number: "42" gives 42, while "", "42 " and "4x" fail because
        // end does not reach the terminator.
        if (text.empty() || *end) return std::nullopt;
        return foundation::Value(static_cast<int64_t>(v));
    }
    if (element == "real") {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end) return std::nullopt;
        return foundation::Value(v);
    }
    if (element == "date") {
        std::tm tm{};
        if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return std::nullopt;
        return foundation::Value(foundation::Date{static_cast<double>(timegm(&tm))});
    }
    if (element == "data") {
        auto bytes = foundation::base64Decode(text, true);
        if (!bytes) return std::nullopt;
        return foundation::Value(std::move(*bytes));
    }
    return std::nullopt;
}

bool isScalar(const std::string& name) {
    return name == "key" || name == "string" || name == "integer" || name == "real" || name == "date" || name == "data";
}

void fail(Parser& p, GError** error) {
    p.failed = true;
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "not a property list");
}

void onStart(GMarkupParseContext*, const gchar* element, const gchar**, const gchar**, gpointer data, GError** error) {
    auto& p = *static_cast<Parser*>(data);
    std::string name(element);
    // Nothing may nest inside a key, a scalar or a boolean.
    if (!p.leaf.empty()) return fail(p, error);
    if (name == "plist") {
        if (!p.frames.empty()) return fail(p, error);
        p.frames.emplace_back();
    } else if (name == "dict") {
        p.frames.emplace_back().container = foundation::Value(foundation::Dictionary{});
    } else if (name == "array") {
        p.frames.emplace_back().container = foundation::Value(foundation::Array{});
    } else if (name == "true" || name == "false") {
        if (!p.add(foundation::Value(name == "true"))) fail(p, error);
        p.leaf = "bool";
    } else if (isScalar(name)) {
        p.leaf = name;
        p.text.clear();
    } else {
        fail(p, error);
    }
}

void onEnd(GMarkupParseContext*, const gchar* element, gpointer data, GError** error) {
    auto& p = *static_cast<Parser*>(data);
    std::string name(element);
    if (p.leaf == "bool") {
        p.leaf.clear();
        return;
    }
    if (!p.leaf.empty()) {
        // The leaf is cleared after the move because a moved-from string need not be empty.
        std::string leaf = std::move(p.leaf);
        p.leaf.clear();
        if (leaf == "key") {
            // A key is valid only directly inside a dictionary that has no key already waiting.
            if (p.frames.empty() || !p.frames.back().container.isDictionary() || p.frames.back().key)
                return fail(p, error);
            p.frames.back().key = p.text;
            return;
        }
        auto value = scalar(leaf, p.text);
        if (!value || !p.add(std::move(*value))) fail(p, error);
        return;
    }
    if (p.frames.empty()) return fail(p, error);
    Frame frame = std::move(p.frames.back());
    p.frames.pop_back();
    // The plist frame itself is dropped; its single child was already stored in root by add().
    if (name == "plist") return;
    // A dictionary closed while a key still waits for its value fails, as does a container with no
    // place to go.
    if (frame.key || !p.add(std::move(frame.container))) fail(p, error);
}

void onText(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    auto& p = *static_cast<Parser*>(data);
    // Text can arrive in several chunks, so it is appended; text outside scalars, such as
    // whitespace between containers, is ignored.
    if (!p.leaf.empty()) p.text.append(text, length);
}

}  // namespace

std::optional<foundation::Value> parsePropertyList(std::string_view xml) {
    Parser parser;
    GMarkupParser callbacks{};
    callbacks.start_element = onStart;
    callbacks.end_element = onEnd;
    callbacks.text = onText;
    GMarkupParseContext* context =
        g_markup_parse_context_new(&callbacks, G_MARKUP_TREAT_CDATA_AS_TEXT, &parser, nullptr);
    bool ok = g_markup_parse_context_parse(context, xml.data(), static_cast<gssize>(xml.size()), nullptr) &&
              g_markup_parse_context_end_parse(context, nullptr);
    g_markup_parse_context_free(context);
    // Unclosed frames, or an empty <plist/> that never set a root, also yield none.
    if (!ok || parser.failed || !parser.frames.empty()) return std::nullopt;
    return parser.root;
}

}  // namespace platform
