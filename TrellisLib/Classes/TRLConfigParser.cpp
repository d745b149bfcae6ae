// SPDX-License-Identifier: MIT
#include "TRLConfigParser.h"

#include <algorithm>
#include <cerrno>
#include <expat.h>
#include <fstream>
#include <iterator>
#include <system_error>

namespace trellis {

namespace {

// Looks up one attribute without building a string (the map's std::less<> comparator accepts a
// string_view) and answers a pointer into the caller's map, or null when the element lacks it; the
// pointer is only good while that map lives.
const std::string* attribute(const TRLConfigParser::Attributes& attributes, std::string_view name)
{
    auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second;
}

// Passed to expat as user data: the reader receives the forwarded events, the parser handle lets
// the entity handler stop the parse, and the flag lets parseText tell a refused entity apart from
// expat's own errors.
struct ParseContext {
    TRLConfigParser* reader;
    XML_Parser parser;
    bool declaredEntity { false };
};

void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto* context = static_cast<ParseContext*>(userData);
    TRLConfigParser::Attributes map;
    // Expat hands attributes as one null-terminated array of alternating name and value, so the
    // loop steps two at a time.
    for (const XML_Char** attribute = attributes; attribute && attribute[0]; attribute += 2)
        map.emplace(attribute[0], attribute[1]);
    context->reader->didStartElement(name, map);
}

void XMLCALL endElement(void* userData, const XML_Char* name)
{
    static_cast<ParseContext*>(userData)->reader->didEndElement(name);
}

// Any entity declaration stops the parse: config.xml has no use for them, and
// refusing them rules out entity expansion and outside content altogether.
void XMLCALL entityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
    const XML_Char*, const XML_Char*, const XML_Char*)
{
    auto* context = static_cast<ParseContext*>(userData);
    // The flag is set before stopping, because after the stop expat's error code only says the
    // parse was aborted.
    context->declaredEntity = true;
    XML_StopParser(context->parser, XML_FALSE);
}

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

} // namespace

// The three fixed whitelist entries come first, so the access origins found while parsing are
// appended after them.
TRLConfigParser::TRLConfigParser()
    : m_settings(std::make_shared<TRLSettings>())
    , m_whitelistHosts { "file:///*", "content:///*", "data:///*" }
{
}

bool TRLConfigParser::parseFile(const std::filesystem::path& file, platform::Log& log)
{
    // Each of the reader's own lines is followed by one naming the file and
    // what is wrong with it.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        // errno is saved before anything is logged, since the log calls may overwrite it.
        const int error = errno;
        log.write("Failed to initialize XML parser.");
        log.format("config.xml at {} could not be opened: {}", file.string(), std::generic_category().message(error));
        return false;
    }
    // Binary mode hands expat the bytes unchanged, so it sees the file's own encoding declaration
    // and line ends.
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // Only bad() counts as a read failure; reaching the end of the file also sets failbit and
    // eofbit.
    if (stream.bad()) {
        log.write("Failed to initialize XML parser.");
        log.format("config.xml at {} could not be read", file.string());
        return false;
    }
    if (parseText(text, log))
        return true;
    // parseText can fail without setting m_parseError (parser creation failed), and that case has
    // already logged its own line.
    if (m_parseError) {
        log.format("config.xml at {} is not well-formed XML: {} (line {}, column {})", file.string(),
            m_parseError->reason, m_parseError->line, m_parseError->column);
    }
    return false;
}

bool TRLConfigParser::parseText(std::string_view text, platform::Log& log)
{
    // No namespace processing: element names arrive as written.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        log.write("Failed to initialize XML parser.");
        return false;
    }
    ParseContext context { this, parser.get() };
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetEntityDeclHandler(parser.get(), entityDeclaration);
    // Parameter entities and the external DTD subset are never read.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // Fed in pieces so that any length fits expat's int-sized chunks.
    constexpr std::size_t chunkSize = 1 << 20;
    bool ok = true;
    std::size_t offset = 0;
    // A do-while, so empty text still gets one final XML_Parse call of length 0, and expat reports
    // the missing root element. A 2.5 MiB text goes in as 1 MiB, 1 MiB and 0.5 MiB, only the last
    // marked final.
    do {
        std::size_t length = std::min(chunkSize, text.size() - offset);
        bool isFinal = offset + length == text.size();
        if (XML_Parse(parser.get(), text.data() + offset, static_cast<int>(length), isFinal) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        offset += length;
    } while (offset < text.size());

    if (ok)
        return true;
    TRLConfigParseError error;
    error.line = static_cast<long>(XML_GetCurrentLineNumber(parser.get()));
    // Expat counts columns from 0; adding 1 makes them count from 1 like the line.
    error.column = static_cast<long>(XML_GetCurrentColumnNumber(parser.get())) + 1;
    if (context.declaredEntity) {
        error.reason = "it declares an entity, which config.xml may not";
    } else {
        const XML_LChar* reason = XML_ErrorString(XML_GetErrorCode(parser.get()));
        error.reason = reason ? reason : "unknown error";
    }
    m_parseError = error;
    log.format("config.xml parse error line {} col {}", error.line, error.column);
    return false;
}

void TRLConfigParser::didStartElement(std::string_view elementName, const Attributes& attributes)
{
    // Only the first widget element is taken; any later widget matches none of the branches below
    // and is ignored.
    if (elementName == "widget" && !m_sawWidget) {
        m_sawWidget = true;
        if (const std::string* id = attribute(attributes, "id"))
            m_widgetId = *id;
        return;
    }
    if (elementName == "preference") {
        const std::string* name = attribute(attributes, "name");
        if (!name)
            return;
        // A preference with a value sets it, and a later one with the same name overrides it; a
        // preference without a value removes any earlier setting of that name.
        if (const std::string* value = attribute(attributes, "value"))
            m_settings->setSetting(*value, *name);
        else
            m_settings->removeSetting(*name);
        return;
    }
    if (elementName == "feature") {
        const std::string* name = attribute(attributes, "name");
        // The name stays set until any feature end tag, so params after a nested feature closes
        // are ignored.
        m_featureName = name ? std::optional(TRLLowercase(*name)) : std::nullopt;
        return;
    }
    if (elementName == "param") {
        if (!m_featureName)
            return;
        const std::string* nameAttribute = attribute(attributes, "name");
        std::optional<std::string> name = nameAttribute ? std::optional(TRLLowercase(*nameAttribute)) : std::nullopt;
        const std::string* value = attribute(attributes, "value");
        // The lower-cased param name is compared; an absent name compares unequal. Without a
        // value, an earlier mapping for this feature is removed.
        if (name == "ios-package") {
            if (value)
                m_pluginsDict[*m_featureName] = *value;
            else
                m_pluginsDict.erase(*m_featureName);
        }
        const std::string* onload = attribute(attributes, "onload");
        // The onload param's value must be exactly "true", while an onload attribute on any param
        // is compared lower-cased. One feature is appended once for each param that qualifies.
        bool byName = name == "onload" && value && *value == "true";
        bool byAttribute = onload && TRLLowercase(*onload) == "true";
        if (byName || byAttribute)
            m_startupPluginNames.push_back(*m_featureName);
        return;
    }
    if (elementName == "access") {
        // An access element without an origin adds nothing.
        if (const std::string* origin = attribute(attributes, "origin"))
            m_whitelistHosts.push_back(*origin);
        return;
    }
    if (elementName == "content") {
        const std::string* src = attribute(attributes, "src");
        // A later content element without src clears the start page an earlier one set.
        m_startPage = src ? std::optional(*src) : std::nullopt;
        return;
    }
}

void TRLConfigParser::didEndElement(std::string_view elementName)
{
    if (elementName == "feature")
        m_featureName.reset();
}

} // namespace trellis
