#include "base/Log.h"
#include "base/LogIdentity.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/Utf8.h"

namespace penwick::log {
namespace {
// Lines often carry page-supplied text. Control characters are written as "\xNN": a NUL would end
// the line, a newline would start a forged one, others could hide text. Characters that reorder or
// hide text without being controls (C1 controls, bidi overrides and isolates, line and paragraph
// separators, zero-width characters) are written as "\uXXXX", and bytes that are not UTF-8 as
// "\xNN". A URL longer than kMaxURLLength bytes (a data: URL of megabytes) keeps its first
// kURLHeadLength and says how long it was; a URL anywhere in a line keeps its query and fragment
// names only. A line keeps at most kMaxLineLength bytes and says how long it was.
constexpr size_t kMaxURLLength = 2048;
constexpr size_t kURLHeadLength = 256;
constexpr size_t kMaxLineLength = 4096;

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool isSpace(char c) { return c == ' '; }
bool isSchemeCharacter(char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'; }

// A long word with a scheme near its start: a letter or digit before a colon among its first 64
// bytes ("data:...", "'https:...", "url.data:...").
bool isLongURL(std::string_view word)
{
    if (word.size() <= kMaxURLLength)
        return false;
    for (size_t i = 1; i < 64; ++i) {
        if (word[i] == ':' && g_ascii_isalnum(word[i - 1]))
            return true;
    }
    return false;
}

// Where a URL with something to hide starts in `word` (after any quote or "--flag="), or npos:
// a scheme ("x:", a letter first) followed by a query, a fragment or a user name.
size_t secretBearingURLStart(std::string_view word)
{
    if (word.find_first_of("?#@") == std::string_view::npos)
        return std::string_view::npos;
    for (size_t colon = word.find(':'); colon != std::string_view::npos; colon = word.find(':', colon + 1)) {
        size_t start = colon;
        while (start > 0 && isSchemeCharacter(word[start - 1]))
            --start;
        while (start < colon && !g_ascii_isalpha(word[start]))
            ++start;
        if (start < colon && colon + 1 < word.size())
            return word.find_first_of("?#@", colon) == std::string_view::npos ? std::string_view::npos : start;
    }
    return std::string_view::npos;
}

bool needsSanitizing(std::string_view line)
{
    if (line.size() > kMaxURLLength)
        return true;
    bool colon = false, secretMark = false;
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        if (isControl(byte) || byte >= 0x80)
            return true;
        colon = colon || c == ':';
        secretMark = secretMark || c == '?' || c == '#' || c == '@';
    }
    return colon && secretMark;
}

constexpr char kHex[] = "0123456789ABCDEF";

// "\uXXXX", or "\UXXXXXXXX" beyond the first plane.
void appendCodePoint(std::string& out, char32_t code)
{
    out += code > 0xFFFF ? "\\U" : "\\u";
    for (int shift = code > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4)
        out += kHex[(code >> shift) & 15];
}

void appendEscaped(std::string& out, std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80 ? 1 : utf8SequenceLength(text.substr(i));
        if (length == 0 || (length == 1 && isControl(byte))) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
            ++i;
            continue;
        }
        std::string_view sequence = text.substr(i, length);
        if (char32_t code = hiddenCodePoint(sequence))
            appendCodePoint(out, code);
        else
            out += sequence;
        i += length;
    }
}

std::string sanitized(std::string_view line)
{
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        size_t end = i;
        while (end < line.size() && !isSpace(line[end]))
            ++end;
        std::string_view word = line.substr(i, end - i);
        std::string redacted;
        if (auto start = secretBearingURLStart(word); start != std::string_view::npos) {
            // Punctuation after a URL ("…?k=v:", "(see …?k=v).") belongs to the line, not the value.
            std::string_view url = word.substr(start);
            size_t urlEnd = url.size();
            while (urlEnd > 0 && std::string_view(":,;.)]>'\"").find(url[urlEnd - 1]) != std::string_view::npos)
                --urlEnd;
            redacted = std::string(word.substr(0, start)) + withoutQueryValues(url.substr(0, urlEnd)) + std::string(url.substr(urlEnd));
            word = redacted;
        }
        size_t wordLength = word.size();
        if (isLongURL(word)) {
            size_t head = kURLHeadLength;
            while (head > 0 && (static_cast<unsigned char>(word[head]) & 0xC0) == 0x80)
                --head; // not inside a UTF-8 sequence
            word = word.substr(0, head);
        }
        appendEscaped(out, word);
        if (wordLength != word.size())
            out += "... (" + std::to_string(wordLength) + " bytes)";
        if (end < line.size())
            out += line[end];
        i = end + 1;
        if (out.size() > kMaxLineLength)
            break;
    }
    if (out.size() > kMaxLineLength) {
        size_t cut = kMaxLineLength;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
        out += "... (line of " + std::to_string(line.size()) + " bytes)";
    }
    return out;
}

Sink& sink()
{
    static Sink s_sink;
    return s_sink;
}

std::string& identifier()
{
    static std::string s_identifier;
    return s_identifier;
}

// Services started by the user's systemd name their journal stream in JOURNAL_STREAM
// ("device:inode" of stderr); GLib only recognises the journal by the stream socket's address.
bool stderrIsJournal()
{
    if (g_log_writer_is_journald(STDERR_FILENO))
        return true;
    const char* stream = g_getenv("JOURNAL_STREAM");
    struct stat info {};
    if (!stream || fstat(STDERR_FILENO, &info) != 0)
        return false;
    return std::string(stream) == std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// A console whose charset is not UTF-8 (LANG=C) would get "?" for every other character: a file
// name or a translated word would be lost. They are written as "\uXXXX" there instead.
std::string asciiEscaped(const char* text)
{
    std::string out;
    for (const char* at = text; *at; at = g_utf8_next_char(at)) {
        if (static_cast<unsigned char>(*at) < 0x80)
            out += *at;
        else
            appendCodePoint(out, g_utf8_get_char(at));
    }
    return out;
}

GLogWriterOutput writeRecord(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer)
{
    static const bool toJournal = stderrIsJournal();
    if (!toJournal) {
        if (g_get_console_charset(nullptr))
            return g_log_writer_default(level, fields, count, nullptr);
        std::vector<GLogField> all(fields, fields + count);
        std::string escaped;
        for (GLogField& field : all) {
            if (g_strcmp0(field.key, "MESSAGE") == 0 && field.length < 0) {
                escaped = asciiEscaped(static_cast<const char*>(field.value));
                field.value = escaped.c_str();
            }
        }
        return g_log_writer_default(level, all.data(), all.size(), nullptr);
    }
    const char* domain = nullptr;
    std::vector<GLogField> all(fields, fields + count);
    bool identified = false;
    for (const GLogField& field : all) {
        if (g_strcmp0(field.key, "GLIB_DOMAIN") == 0 && field.length < 0)
            domain = static_cast<const char*>(field.value);
        identified = identified || g_strcmp0(field.key, "SYSLOG_IDENTIFIER") == 0;
    }
    if (g_log_writer_default_would_drop(level, domain))
        return G_LOG_WRITER_HANDLED;
    if (!identified)
        all.push_back(GLogField { "SYSLOG_IDENTIFIER", identifier().c_str(), -1 });
    if (g_log_writer_journald(level, all.data(), all.size(), nullptr) == G_LOG_WRITER_HANDLED)
        return G_LOG_WRITER_HANDLED;
    return g_log_writer_standard_streams(level, fields, count, nullptr);
}

void emit(GLogLevelFlags level, std::string_view rawLine)
{
    bool dirty = needsSanitizing(rawLine);
    std::string clean = dirty ? sanitized(rawLine) : std::string();
    std::string_view line = dirty ? std::string_view(clean) : rawLine;
    if (auto& s = sink()) {
        s(line);
        return;
    }
    std::string text(line);
    g_log_structured(kDomain, level, "MESSAGE", "%s", text.c_str());
}
} // namespace

std::string withoutQueryValues(std::string_view url)
{
    std::string out;
    out.reserve(url.size());
    // Credentials in the authority go first: "scheme://user:secret@host" becomes "scheme://…@host".
    auto authority = url.find("://");
    if (authority != std::string_view::npos) {
        auto start = authority + 3;
        auto end = url.find_first_of("/?#", start);
        auto at = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start).rfind('@');
        if (at != std::string_view::npos) {
            out.append(url.substr(0, start));
            out += "\u2026@";
            url.remove_prefix(start + at + 1);
        }
    }
    auto query = url.find_first_of("?#");
    out.append(url.substr(0, query));
    if (query == std::string_view::npos)
        return out;
    // In the query and the fragment, every "name=value" keeps its name.
    bool inValue = false;
    for (size_t i = query; i < url.size(); ++i) {
        char c = url[i];
        if (c == '&' || c == '?' || c == '#' || c == ';') {
            inValue = false;
            out += c;
        } else if (c == '=' && !inValue) {
            out += "=\u2026";
            // A value written so already ends there: a line that shows a URL this way stays as it is.
            inValue = url.substr(i + 1, 3) != "\u2026";
            if (!inValue)
                i += 3;
        } else if (!inValue) {
            out += c;
        }
    }
    return out;
}

void message(std::string_view line) { emit(G_LOG_LEVEL_MESSAGE, line); }
void warning(std::string_view line) { emit(G_LOG_LEVEL_WARNING, line); }
void debug(std::string_view line) { emit(G_LOG_LEVEL_DEBUG, line); }

void identifyAs(const std::string& applicationId)
{
    bool first = identifier().empty();
    identifier() = applicationId;
    if (first)
        g_log_set_writer_func(writeRecord, nullptr, nullptr);
}

void setSinkForTesting(Sink s) { sink() = std::move(s); }

} // namespace penwick::log
