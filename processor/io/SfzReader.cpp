// SFZ reader: one zone per "<region>", thirteen opcodes found by plain text
// matching, samples read through the WAV reader.
#include "InstrumentImport.h"

#include "../../engine/Region.h"
#include "FileSystem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

namespace
{
constexpr size_t kMaxToken = 100;
constexpr size_t kSampleValueLength = 128;
constexpr size_t kSampleDotSearch = 124;
// Zeros after the text, beyond the longest look-ahead of an opcode and its
// value, so no read can leave the buffer.
constexpr size_t kTextPadding = 256;
// Bytes after a sample file's data, which the WAV reader may look at.
constexpr size_t kWavPadding = 8000;
// Loudest "volume=" honoured, in dB, so a zone's gain stays a sane finite number.
constexpr double kMaxVolumeDb = 60.0;

const char kRegionHeader[] = "<region>";
constexpr size_t kRegionHeaderLength = sizeof(kRegionHeader) - 1;

bool startsWith(const char* text, const char* end, const char* word)
{
    const size_t n = std::strlen(word);
    return static_cast<size_t>(end - text) >= n && std::memcmp(text, word, n) == 0;
}

// The run of characters from `allowed` at text, at most kMaxToken long.
std::string tokenRun(const char* text, const char* allowed)
{
    size_t n = 0;
    while (n < kMaxToken && text[n] != 0 && std::strchr(allowed, text[n]) != nullptr)
        ++n;
    return std::string(text, n);
}

int64_t saturatingDigits(const char*& p)
{
    int64_t value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = std::min<int64_t>(value * 10 + (*p - '0'), std::numeric_limits<int32_t>::max() + int64_t(1));
        ++p;
    }
    return value;
}

int32_t saturateToInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

float toFloat(double v)
{
    const double limit = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(v, -limit, limit));
}

std::string upperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool isAbsoluteSamplePath(const std::string& name)
{
    if (name.size() >= 2 && name[1] == ':')
        return true;
#ifndef _WIN32
    // On POSIX a path from the root ("/") is what a drive path is on
    // Windows. A leading backslash is not: instruments made on Windows use it
    // for a folder below their own, and so it is read here too.
    if (!name.empty() && name[0] == '/')
        return true;
#endif
    return false;
}

// Reads an open sample file (closed here).
WavSample readSampleFile(std::FILE* file);

// A sample path as the zones name it, read once per instrument, and reported
// once when it is missing or unreadable, however many zones name it.
struct SampleFile
{
    bool opened = false;
    bool reported = false;
    WavSample wav;
};

struct SfzReader
{
    const char* text;       // NUL-terminated, padded
    const char* textEnd;    // the terminating NUL
    std::string sampleFolder;
    InstrumentData& out;
    platform::FolderListings& folders;
    // Every path named so far, so that the zones naming one file share one
    // read of it: instruments name a sample from many zones (a zone per key,
    // velocity layers of one recording).
    std::unordered_map<std::string, SampleFile> samples;

    void parseRegion(const char* begin, size_t length);
    void applyFirstPass(Region& r, const char* p);
    void applySecondPass(Region& r, const char* p);
    void loadSample(Region& r, const char* value);
};

int8_t keyValue(const char* value)
{
    // Anything from 'A' up (as a signed byte) is a note name.
    if (static_cast<signed char>(value[0]) >= 'A')
        return static_cast<int8_t>(sfzNoteNumber(value));
    return static_cast<int8_t>(sfzIntegerToken(value));
}

void SfzReader::applyFirstPass(Region& r, const char* p)
{
    const char* end = textEnd;
    if (startsWith(p, end, "lovel="))
        r.loVel = static_cast<int8_t>(sfzIntegerToken(p + 6));
    if (startsWith(p, end, "hivel="))
        r.hiVel = static_cast<int8_t>(sfzIntegerToken(p + 6));
    if (startsWith(p, end, "lokey="))
        r.loKey = keyValue(p + 6);
    if (startsWith(p, end, "hikey="))
        r.hiKey = keyValue(p + 6);
    if (startsWith(p, end, "pitch_keycenter="))
        r.keyCenter = keyValue(p + 16);
    if (startsWith(p, end, "transpose="))
        r.tune = saturateToInt32(int64_t(r.tune) + 128 * int64_t(sfzIntegerToken(p + 10)));
    if (startsWith(p, end, "tune="))
        r.tune = saturateToInt32(int64_t(r.tune) + 128 * int64_t(sfzIntegerToken(p + 5)) / 100);
    if (startsWith(p, end, "volume="))
    {
        const double db = std::min(sfzDecimalToken(p + 7), kMaxVolumeDb);
        r.gain = static_cast<float>(std::exp(db * 0.05 * std::log(10.0)));
    }
    if (startsWith(p, end, "pan="))
        r.pan = toFloat(sfzDecimalToken(p + 4));
    if (startsWith(p, end, "sample="))
        loadSample(r, p + 7);
}

void SfzReader::applySecondPass(Region& r, const char* p)
{
    const char* end = textEnd;
    if (startsWith(p, end, "loopstart="))
    {
        const char* q = p + 10;
        r.loopStart = static_cast<double>(saturatingDigits(q));
    }
    if (startsWith(p, end, "loopend="))
    {
        const char* q = p + 8;
        r.loopEnd = static_cast<double>(saturatingDigits(q)) + 1.0;
    }
    if (startsWith(p, end, "loopmode="))
    {
        std::string word;
        for (const char* q = p + 9; word.size() < kMaxToken; ++q)
        {
            const auto c = static_cast<unsigned char>(*q);
            if (c < 0x21 || c > 0x7F)
                break;
            word += *q;
        }
        if (word == "loop_continuous")
            r.looped = 1;
    }
}

void SfzReader::parseRegion(const char* begin, size_t length)
{
    Region* r = out.next();
    if (r == nullptr)
        return;
    for (size_t p = 0; p < length; ++p)
        applyFirstPass(*r, begin + p);
    for (size_t p = 0; p < length; ++p)
        applySecondPass(*r, begin + p);

    // Loop editors often store the end one frame late (the frame count itself),
    // so an end past the data is held at the data's end: the loop then plays
    // the sample's own frames. A loop that still does not lie within the data
    // is switched off; this also keeps a "loop_continuous" zone without loop
    // points from looping.
    const double frames = static_cast<double>(r->frameCount);
    if (r->looped != 0 && r->loopEnd > frames && r->loopStart < frames)
        r->loopEnd = frames;
    if (!(r->loopStart >= 0.0 && r->loopStart < r->loopEnd && r->loopEnd <= frames))
        r->looped = 0;

    markRegionKeys(out.keyMap, *r);
}

void SfzReader::loadSample(Region& r, const char* value)
{
    // The value may hold blanks; it ends 3 characters after the first "."
    // that does not belong to a relative folder ("." or "..").
    size_t available = 0;
    while (available < kSampleValueLength && value[available] != 0)
        ++available;
    const std::string raw(value, available);

    size_t dot = std::string::npos;
    for (size_t i = 0; i < std::min(kSampleDotSearch, raw.size()); ++i)
    {
        if (raw[i] != '.')
            continue;
        const char following = i + 1 < raw.size() ? raw[i + 1] : 0;
        if (following != '.' && following != '/' && following != '\\')
        {
            dot = i;
            break;
        }
    }
    if (dot == std::string::npos || dot + 4 > raw.size() || upperCase(raw.substr(dot + 1, 3)) != "WAV")
        return;

    std::string name = raw.substr(0, dot + 4);
    std::string path = isAbsoluteSamplePath(name) ? name : sampleFolder + name;
    std::replace(path.begin(), path.end(), '/', '\\');

    auto known = samples.find(path);
    if (known == samples.end())
    {
        SampleFile sample;
        if (std::FILE* file = platform::openForReading(path, &folders))
        {
            sample.opened = true;
            sample.wav = readSampleFile(file);
        }
        known = samples.emplace(path, std::move(sample)).first;
    }
    SampleFile& sample = known->second;
    if (sample.opened)
        applyWavSample(sample.wav, r);
    if (!sample.wav.read && !sample.reported)
    {
        sample.reported = true;
        (sample.opened ? showUnreadableSample : showFileNotFound)(platform::nativePath(path));
    }
}

WavSample readSampleFile(std::FILE* file)
{
    const int64_t size = platform::fileSize(file);
    // The WAV reader takes a 32-bit size; a larger file cannot be a sample we can hold.
    if (size < 0 || size > int64_t(std::numeric_limits<uint32_t>::max()) - int64_t(kWavPadding))
    {
        std::fclose(file);
        return {};
    }
    // The file's bytes are read over the buffer; only the padding is cleared.
    uint8_t* data = new (std::nothrow) uint8_t[static_cast<size_t>(size) + kWavPadding];
    if (data == nullptr)
    {
        std::fclose(file);
        return {};
    }
    std::memset(data + size, 0, kWavPadding);
    const size_t got = std::fread(data, 1, static_cast<size_t>(size), file);
    std::fclose(file);
    WavSample sample;
    if (got == static_cast<size_t>(size))
        sample = readWavSample(data, static_cast<uint32_t>(size));
    delete[] data;
    return sample;
}
} // namespace

int32_t sfzIntegerToken(const char* text)
{
    const std::string run = tokenRun(text, "+-0123456789");
    const char* p = run.c_str();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const int64_t magnitude = saturatingDigits(p);
    return saturateToInt32(negative ? -magnitude : magnitude);
}

double sfzDecimalToken(const char* text)
{
    const std::string run = tokenRun(text, "+,-.0123456789");
    size_t i = 0;
    bool negative = false;
    if (i < run.size() && (run[i] == '+' || run[i] == '-'))
        negative = run[i++] == '-';
    // Digits, an optional point and digits; anything else (a "," or a second
    // sign) ends the number.
    size_t end = i;
    while (end < run.size() && run[end] >= '0' && run[end] <= '9')
        ++end;
    if (end < run.size() && run[end] == '.')
    {
        ++end;
        while (end < run.size() && run[end] >= '0' && run[end] <= '9')
            ++end;
    }
    double value = 0.0;
    const auto result = std::from_chars(run.data() + i, run.data() + end, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

int sfzNoteNumber(const char* text)
{
    // The first 3 characters, or 4 when the second is "#", upper-cased.
    char name[5] = {};
    const size_t take = text[0] != 0 && text[1] == '#' ? 4 : 3;
    for (size_t i = 0; i < take && text[i] != 0; ++i)
        name[i] = (text[i] >= 'a' && text[i] <= 'z') ? static_cast<char>(text[i] - 'a' + 'A') : text[i];

    int semitone = 0;
    switch (name[0])
    {
        case 'C': semitone = 0; break;
        case 'D': semitone = 2; break;
        case 'E': semitone = 4; break;
        case 'F': semitone = 5; break;
        case 'G': semitone = 7; break;
        case 'A': semitone = 9; break;
        case 'B': semitone = 11; break;
        default: break;
    }
    if (name[1] == '#')
        return 12 * (sfzIntegerToken(name + 2) + 1) + semitone + 1;
    return 12 * (sfzIntegerToken(name + 1) + 1) + semitone;
}

void readSfzText(const char* text, size_t length, const std::string& sampleFolder, InstrumentData& out,
                 platform::FolderListings* folders)
{
    out.release();
    if (text == nullptr || length == 0 || length > kMaxSfzBytes)
        return;

    // Own copy, NUL-terminated and padded, so every look-ahead stays inside.
    char* buffer = new (std::nothrow) char[length + 1 + kTextPadding]();
    if (buffer == nullptr)
        return;
    std::memcpy(buffer, text, length);
    const char* end = buffer + length;

    std::vector<size_t> headers;
    for (size_t p = 0; p + kRegionHeaderLength <= length; ++p)
        if (std::memcmp(buffer + p, kRegionHeader, kRegionHeaderLength) == 0)
            headers.push_back(p);

    if (!headers.empty() && out.allocate(static_cast<int>(headers.size())))
    {
        platform::FolderListings ownFolders;
        SfzReader reader { buffer, end, sampleFolder, out, folders != nullptr ? *folders : ownFolders, {} };
        for (size_t h = 0; h < headers.size(); ++h)
        {
            const size_t from = headers[h];
            const size_t to = h + 1 < headers.size() ? headers[h + 1] : length;
            reader.parseRegion(buffer + from, to - from);
        }
    }
    delete[] buffer;
}

void readSfz(std::FILE* file, const std::string& sampleFolder, InstrumentData& out, const std::string& name,
             platform::FolderListings* folders)
{
    out.release();
    if (file == nullptr)
        return;
    // Only the first kMaxSfzBytes are read. A few bytes more show whether a
    // "<region>" header straddles the limit, so the zones that lie whole
    // within it are told from the one the limit cuts off.
    std::vector<char> text;
    try
    {
        text.resize(kMaxSfzBytes + kRegionHeaderLength);
    }
    catch (const std::bad_alloc&)
    {
        std::fclose(file);
        return;
    }
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    if (got == 0)
        return;

    size_t length = got;
    if (got > kMaxSfzBytes)
    {
        // The text ends where the last zone starting within the limit starts:
        // that zone runs past the limit and is left out whole.
        length = 0;
        for (size_t p = std::min(got - kRegionHeaderLength, kMaxSfzBytes) + 1; p-- > 0;)
        {
            if (std::memcmp(text.data() + p, kRegionHeader, kRegionHeaderLength) == 0)
            {
                length = p;
                break;
            }
        }
        showInstrumentCut(name);
    }
    if (length > 0)
        readSfzText(text.data(), length, sampleFolder, out, folders);
}
