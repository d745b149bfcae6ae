// SPDX-License-Identifier: MIT
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Log.h"

#include <cerrno>
#include <cstdlib>
#include <expat.h>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// start fails once the stack already holds this many open elements, bounding the nesting a
// document can build.
constexpr std::size_t kMaxDepth = 256;

enum class Kind { Plist, Dict, Array, Key, String, Integer, Real, True, False, Date, Data };

// Tags match exactly and case-sensitively; any other name makes start fail.
std::optional<Kind> kindOf(std::string_view tag)
{
    if (tag == "plist")
        return Kind::Plist;
    if (tag == "dict")
        return Kind::Dict;
    if (tag == "array")
        return Kind::Array;
    if (tag == "key")
        return Kind::Key;
    if (tag == "string")
        return Kind::String;
    if (tag == "integer")
        return Kind::Integer;
    if (tag == "real")
        return Kind::Real;
    if (tag == "true")
        return Kind::True;
    if (tag == "false")
        return Kind::False;
    if (tag == "date")
        return Kind::Date;
    if (tag == "data")
        return Kind::Data;
    return std::nullopt;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Strips only space, tab, newline and carriage return from both ends: "  42\n" becomes "42".
std::string trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// One open element on the parse stack; value collects a dict's or array's children, text collects
// a text element's character data.
struct Frame {
    Kind kind;
    std::string tag;
    Value value;
    std::optional<std::string> key; // Dict: the key waiting for its value
    std::string text; // text elements
    bool hasRoot { false }; // Plist
};

// Expat calls start, characters and end as it meets tags and text; each end turns the popped frame
// into a Value and attach puts it into the frame below, or into m_root at the top. Each Parser
// reads one document.
class Parser {
public:
    Parser()
        : m_parser(XML_ParserCreate("UTF-8"))
    {
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &Parser::onStart, &Parser::onEnd);
        XML_SetCharacterDataHandler(m_parser, &Parser::onText);
        // Any entity declaration stops the parse, so no document can define entities of its own.
        XML_SetEntityDeclHandler(m_parser, &Parser::onEntityDecl);
    }
    ~Parser() { XML_ParserFree(m_parser); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    std::optional<Value> parse(std::string_view xml, std::string* error)
    {
        // The whole text is handed over as the final buffer, so expat also checks that the
        // document is complete.
        auto status = XML_Parse(m_parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
        // An error set by fail, which also makes XML_Parse report failure, is kept in place of
        // expat's own message.
        if (status != XML_STATUS_OK && m_error.empty()) {
            m_error = fmt::format("malformed property list at line {}: {}", XML_GetCurrentLineNumber(m_parser),
                XML_ErrorString(XML_GetErrorCode(m_parser)));
        }
        // Makes sure a parse that reports success answers a value.
        if (m_error.empty() && !m_root)
            m_error = "property list holds no value";
        if (!m_error.empty()) {
            if (error)
                *error = m_error;
            return std::nullopt;
        }
        return std::move(m_root);
    }

private:
    void fail(std::string message)
    {
        // Only the first failure is reported; the handlers check m_error and return at once, so
        // any callback that still arrives after the stop does nothing.
        if (m_error.empty())
            m_error = fmt::format("{} at line {}", message, XML_GetCurrentLineNumber(m_parser));
        XML_StopParser(m_parser, XML_FALSE);
    }

    static void onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
        const XML_Char*, const XML_Char*)
    {
        static_cast<Parser*>(data)->fail("entity declarations are not allowed in a property list");
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char**) { static_cast<Parser*>(data)->start(name); }
    static void onEnd(void* data, const XML_Char*) { static_cast<Parser*>(data)->end(); }
    static void onText(void* data, const XML_Char* text, int length)
    {
        static_cast<Parser*>(data)->characters(std::string_view(text, static_cast<std::size_t>(length)));
    }

    void start(std::string_view tag)
    {
        if (!m_error.empty())
            return;
        auto kind = kindOf(tag);
        if (!kind)
            return fail(fmt::format("unknown element <{}>", loggable(tag, 64)));
        if (m_stack.size() >= kMaxDepth)
            return fail("property list nested too deeply");
        // A value outside any <plist> is accepted as the root, but only one, and never a <key>.
        if (m_stack.empty()) {
            if (m_root)
                return fail(fmt::format("unexpected element <{}> after the root value", loggable(tag, 64)));
            if (*kind == Kind::Key)
                return fail("<key> outside a dictionary");
        } else {
            Frame& parent = m_stack.back();
            switch (parent.kind) {
            case Kind::Plist:
                // A <plist> takes exactly one value, which may be neither a key nor another plist.
                if (parent.hasRoot)
                    return fail("a property list holds one root value");
                if (*kind == Kind::Key || *kind == Kind::Plist)
                    return fail(fmt::format("unexpected <{}> in <plist>", loggable(tag, 64)));
                break;
            case Kind::Dict:
                // A dictionary alternates a <key> and a value:
                // <dict><key>a</key><integer>1</integer></dict> passes, two keys or two values in
                // a row fail.
                if (!parent.key && *kind != Kind::Key)
                    return fail(fmt::format("<{}> where a dictionary expects a <key>", loggable(tag, 64)));
                if (parent.key && (*kind == Kind::Key || *kind == Kind::Plist))
                    return fail(fmt::format("<{}> where a dictionary expects a value", loggable(tag, 64)));
                break;
            case Kind::Array:
                // An array takes any number of values but no key or plist.
                if (*kind == Kind::Key || *kind == Kind::Plist)
                    return fail(fmt::format("unexpected <{}> in <array>", loggable(tag, 64)));
                break;
            // Key and scalar elements hold text only, so any child element fails.
            default:
                return fail(fmt::format("unexpected element <{}> inside <{}>", loggable(tag, 64), parent.tag));
            }
        }
        Frame frame { *kind, std::string(tag), Value(), std::nullopt, {}, false };
        // Containers start as an empty object or array that attach fills as their children end.
        if (*kind == Kind::Dict)
            frame.value = Value::object();
        else if (*kind == Kind::Array)
            frame.value = Value::array();
        m_stack.push_back(std::move(frame));
    }

    void characters(std::string_view text)
    {
        if (!m_error.empty() || m_stack.empty())
            return;
        Frame& frame = m_stack.back();
        // Containers and true/false may hold only blanks between tags; text elements keep
        // appending because expat may deliver one run of text in several calls.
        switch (frame.kind) {
        case Kind::Plist:
        case Kind::Dict:
        case Kind::Array:
        case Kind::True:
        case Kind::False:
            for (char c : text) {
                if (!isBlank(c))
                    return fail(fmt::format("unexpected text in <{}>", frame.tag));
            }
            return;
        default:
            frame.text.append(text);
        }
    }

    void end()
    {
        if (!m_error.empty() || m_stack.empty())
            return;
        // The frame is moved out before popping, so attach then works on the new top of the stack.
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        Value value;
        switch (frame.kind) {
        case Kind::Plist:
            // A closed plist holding a value needs nothing more: attach stored that value in
            // m_root when it ended.
            if (!frame.hasRoot)
                return fail("empty <plist>");
            return;
        case Kind::Dict:
            // A key still waiting when the dict closes has no value, which fails.
            if (frame.key)
                return fail(fmt::format("dictionary key \"{}\" has no value", loggable(*frame.key, 64)));
            value = std::move(frame.value);
            break;
        case Kind::Array:
            value = std::move(frame.value);
            break;
        case Kind::Key:
            // start admitted a <key> only inside a dict with no waiting key, so the new top is
            // that dict; its text becomes the key for the next value.
            m_stack.back().key = std::move(frame.text);
            return;
        case Kind::String:
        case Kind::Date:
            // String and date text is kept untrimmed, blanks included.
            value = std::move(frame.text);
            if (m_keepTypes && frame.kind == Kind::Date)
                value = Value { { kPropertyListDateKey, std::move(value) } };
            break;
        case Kind::Data: {
            // Blanks anywhere are dropped and the base64 is not decoded: "ab\n cd" reads as
            // "abcd".
            std::string compact;
            for (char c : frame.text) {
                if (!isBlank(c))
                    compact.push_back(c);
            }
            value = std::move(compact);
            if (m_keepTypes)
                value = Value { { kPropertyListDataKey, std::move(value) } };
            break;
        }
        case Kind::Integer: {
            // After trimming the text must be only a base-10 number: " 42 " reads 42, "42x" fails
            // at the leftover 'x', "" fails, and a value outside long long fails through ERANGE,
            // which is why errno is cleared first.
            auto text = trimmed(frame.text);
            char* endPointer = nullptr;
            errno = 0;
            long long number = std::strtoll(text.c_str(), &endPointer, 10);
            if (text.empty() || *endPointer || errno == ERANGE)
                return fail(fmt::format("bad <integer> \"{}\"", loggable(text, 64)));
            value = number;
            break;
        }
        case Kind::Real: {
            auto text = trimmed(frame.text);
            char* endPointer = nullptr;
            // strtod also accepts forms such as "1e3", hexadecimal and inf; only empty text or
            // leftover characters fail.
            double number = std::strtod(text.c_str(), &endPointer);
            if (text.empty() || *endPointer)
                return fail(fmt::format("bad <real> \"{}\"", loggable(text, 64)));
            value = number;
            break;
        }
        case Kind::True:
            value = true;
            break;
        case Kind::False:
            value = false;
            break;
        }
        attach(std::move(value));
    }

    void attach(Value value)
    {
        // No open element: the value is a bare root.
        if (m_stack.empty()) {
            m_root = std::move(value);
            return;
        }
        Frame& parent = m_stack.back();
        switch (parent.kind) {
        case Kind::Plist:
            m_root = std::move(value);
            parent.hasRoot = true;
            break;
        case Kind::Dict:
            // The waiting key, which start required before any value in a dict, receives the value
            // and is cleared for the next pair.
            parent.value[*parent.key] = std::move(value);
            parent.key.reset();
            break;
        case Kind::Array:
            // Array items keep document order.
            parent.value.push_back(std::move(value));
            break;
        default:
            break;
        }
    }

    XML_Parser m_parser;
    std::vector<Frame> m_stack;
    std::optional<Value> m_root;
    std::string m_error;

public:
    // Public so parsePropertyList can set it before parse.
    bool m_keepTypes { false };
};

} // namespace

std::optional<Value> parsePropertyList(std::string_view xml, std::string* error, bool keepTypes)
{
    // XML_Parse takes the length as int, so larger text is refused before parsing.
    if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        if (error)
            *error = "property list too large";
        return std::nullopt;
    }
    Parser parser;
    parser.m_keepTypes = keepTypes;
    return parser.parse(xml, error);
}

std::optional<Value> readPropertyListFile(const std::filesystem::path& file, std::string* error, bool keepTypes)
{
    // Binary mode hands the bytes to expat unchanged; the whole file is read into memory first.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        if (error)
            *error = "cannot open " + file.string();
        return std::nullopt;
    }
    std::stringstream text;
    text << stream.rdbuf();
    return parsePropertyList(text.str(), error, keepTypes);
}

} // namespace platform
