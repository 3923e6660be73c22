/*
 * Turns a run's state into bytes and back, and hashes pictures so a state can be matched to its
 * target. EncodeState has WriteBody lay the fields down through CWriter and then appends a
 * checksum over them. DecodeState takes the same order back through CReader, which has no bounds
 * checks, so the size is tested before the reads that rely on it. It branches by format version
 * and method, with DecodeFitBody taking the fit's variable-length part. The write order and both
 * read paths must change together.
 */
#include "batch/state_file.h"

#include <cstring>

#include "batch/whole_file.h"

namespace {

constexpr char kMagic[8] = {'V', 'Q', 'N', 'S', 'T', 'A', 'T', 'E'};
constexpr uint64_t kFnvOffset = 14'695'981'039'346'656'037ull;
constexpr uint64_t kFnvPrime = 1'099'511'628'211ull;

// The xor comes before the multiply, which is what makes this FNV-1a; the product wraps modulo
// 2^64. Passing an earlier result as hash continues it, as if both byte runs were one. Any change
// here makes existing checksums and fingerprints stop matching.
uint64_t Fnv1a(const uint8_t* bytes, size_t size, uint64_t hash = kFnvOffset)
{
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

class CWriter {
public:
    void U32(uint32_t value)
    {
        // Lowest byte first whatever the machine's own order: 0x01020304 is appended as 04 03 02
        // 01.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(value >> shift));
    }
    void U64(uint64_t value)
    {
        // The low half goes first, so the eight bytes together are little-endian as well.
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void I64(int64_t value) { U64(static_cast<uint64_t>(value)); }
    void CircleField(const Circle& circle)
    {
        I32(circle.x);
        I32(circle.y);
        I32(circle.radius);
        I32(circle.red);
        I32(circle.green);
        I32(circle.blue);
    }
    void GenomeField(const Genome& genome)
    {
        for (const Circle& circle : genome.circles)
            CircleField(circle);
    }
    std::string bytes;
};

// Reads fields from a buffer whose size the caller has checked.
class CReader {
public:
    explicit CReader(const uint8_t* bytes) : next(bytes) {}
    uint32_t U32()
    {
        // Each byte is widened to uint32_t before its shift; left as a promoted int, a top byte of
        // 128 or more shifted by 24 would not fit the signed type.
        const uint32_t value = static_cast<uint32_t>(next[0]) | (static_cast<uint32_t>(next[1]) << 8) |
                               (static_cast<uint32_t>(next[2]) << 16) | (static_cast<uint32_t>(next[3]) << 24);
        next += 4;
        return value;
    }
    uint64_t U64()
    {
        // The low half is read in a statement of its own because each U32 call advances next, and
        // C++ does not fix the order in which the two operands of | are evaluated.
        const uint64_t low = U32();
        return low | (static_cast<uint64_t>(U32()) << 32);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    void CircleField(Circle& circle)
    {
        circle.x = I32();
        circle.y = I32();
        circle.radius = I32();
        circle.red = I32();
        circle.green = I32();
        circle.blue = I32();
    }
    void GenomeField(Genome& genome)
    {
        for (Circle& circle : genome.circles)
            CircleField(circle);
    }

private:
    const uint8_t* next;
};

// Writes everything but the checksum, which EncodeState adds. The fields up to bestIteration are
// common to both methods; the run's iteration count follows at once for a fit, but only after the
// scores for the evolution.
void WriteBody(CWriter& writer, const BatchState& state)
{
    writer.bytes.append(kMagic, sizeof kMagic);
    writer.U32(kStateFormatVersion);
    writer.U32(state.width);
    writer.U32(state.height);
    writer.U64(state.pictureFingerprint);
    writer.U32(state.seed);
    writer.U32(static_cast<uint32_t>(state.method));
    writer.I64(state.bestIteration);
    if (state.method == BatchMethod::Fit) {
        writer.I64(state.iteration);
        writer.U64(state.fit.circleLimit);
        writer.U64(state.fit.refitCursor);
        // The count precedes the circles because DecodeFitBody derives the expected file size from
        // it before it reads a circle.
        writer.U64(state.fit.circles.size());
        for (const Circle& circle : state.fit.circles)
            writer.CircleField(circle);
        return;
    }
    const EvolutionSnapshot& evolution = state.evolution;
    writer.GenomeField(evolution.candidate);
    for (const Genome& genome : evolution.population)
        writer.GenomeField(genome);
    for (int64_t score : evolution.scores)
        writer.I64(score);
    writer.GenomeField(evolution.bestGenome);
    writer.I64(evolution.bestScore);
    writer.I64(evolution.lastStoredScore);
    writer.I64(state.iteration);
    for (uint32_t word : evolution.random.words)
        writer.U32(word);
    writer.I32(evolution.random.frontIndex);
    writer.I32(evolution.random.rearIndex);
}

constexpr size_t kHeaderSize = sizeof kMagic + 4;
// Format 1 has its two counts in four bytes each instead of eight; formats 1 and 2 have no method.
constexpr uint32_t kFirstFormatVersion = 1;
// Two counts four bytes shorter each, plus the absent four-byte method: 2 x 4 + 4 = 12.
constexpr size_t kFirstFormatShorter = 12;
constexpr uint32_t kSecondFormatVersion = 2;
constexpr size_t kSecondFormatShorter = 4;
// A fit's state: header, size, fingerprint, seed and method, then its counts, limit, cursor and circle
// count, and the checksum; 24 bytes a circle.
constexpr size_t kFitStateFixedSize = kHeaderSize + 8 + 8 + 4 + 4 + 8 + 8 + 8 + 8 + 8 + 8;
constexpr size_t kCircleBytes = 24;
// 84 fixed bytes and 4,000,000 circles of 24 bytes give 96,000,084, the limit ReadStateFile reads
// to.
constexpr size_t kMostStateBytes = kFitStateFixedSize + kCircleBytes * kMostStateCircles;

// Expects reader to stand just after the method field and size to be at least kFitStateFixedSize,
// both arranged by DecodeState. It may leave decoded half filled when it fails, which does no harm
// there since decoded is a local copy.
bool DecodeFitBody(CReader& reader, const uint8_t* bytes, size_t size, BatchState& decoded, std::string& reason)
{
    decoded.bestIteration = reader.I64();
    decoded.iteration = reader.I64();
    decoded.fit.circleLimit = reader.U64();
    decoded.fit.refitCursor = reader.U64();
    const uint64_t count = reader.U64();
    // Checked before the count is used, so that neither the multiplication below can overflow nor
    // the resize ask for more than the limit.
    if (count > kMostStateCircles) {
        reason = "corrupt: " + std::to_string(count) + " circles are more than a state holds";
        return false;
    }
    // Three circles need 84 + 3 x 24 = 156 bytes, and the file must have exactly that many.
    const size_t expected = kFitStateFixedSize + kCircleBytes * static_cast<size_t>(count);
    if (size < expected) {
        reason = "cut short (" + std::to_string(size) + " of " + std::to_string(expected) + " bytes)";
        return false;
    }
    if (size > expected) {
        reason = "corrupt: longer than its circles need";
        return false;
    }
    // The size is known to be exact here, so the last eight bytes are the checksum field and not
    // part of a circle.
    if (StateChecksum(bytes, size) != CReader(bytes + size - 8).U64()) {
        reason = "corrupt: its checksum does not match";
        return false;
    }
    // Memory is taken only now, when the file has been shown to hold this many circles.
    decoded.fit.circles.resize(static_cast<size_t>(count));
    for (Circle& circle : decoded.fit.circles)
        reader.CircleField(circle);
    const uint64_t limit = decoded.fit.circleLimit;
    // A matching checksum shows the bytes are as they were hashed, not that the values agree with
    // each other. With 3 circles a cursor of 2 passes and 3 fails, a limit of 2 fails, and a limit
    // of 0 means none; without circles the cursor must be 0.
    if ((limit != 0 && count > limit) || (count != 0 && decoded.fit.refitCursor >= count) ||
        (count == 0 && decoded.fit.refitCursor != 0)) {
        reason = "corrupt: its circle count, limit and refit place are impossible";
        return false;
    }
    // A fit has at least one iteration for each circle it holds. A negative iteration count fails
    // here too, even with no circles.
    if (decoded.iteration < static_cast<int64_t>(count)) {
        reason = "corrupt: more circles than iterations";
        return false;
    }
    return true;
}

// The engine's 32-bit counter after count iterations: it wraps past 2,147,483,647.
int32_t EngineCounter(int64_t count)
{
    // Keeps the low 32 bits: 2,147,483,648 becomes -2,147,483,648, and 4,294,967,301 becomes 5.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(count)));
}

}  // namespace

uint64_t PictureFingerprint(const CPixelImage& picture)
{
    // The dimensions are spelled out as little-endian bytes, so the fingerprint does not depend on
    // the machine. Hashing them first tells apart pictures with equal pixel bytes but different
    // shapes, such as 2 x 8 and 4 x 4.
    const uint8_t size[8] = {
        static_cast<uint8_t>(picture.width),        static_cast<uint8_t>(picture.width >> 8),
        static_cast<uint8_t>(picture.width >> 16),  static_cast<uint8_t>(picture.width >> 24),
        static_cast<uint8_t>(picture.height),       static_cast<uint8_t>(picture.height >> 8),
        static_cast<uint8_t>(picture.height >> 16), static_cast<uint8_t>(picture.height >> 24),
    };
    return Fnv1a(picture.pixels, picture.PixelByteCount(), Fnv1a(size, sizeof size));
}

uint64_t StateChecksum(const uint8_t* bytes, size_t size)
{
    // Below eight bytes, size - 8 would wrap to a huge length, so nothing is hashed and the result
    // is the FNV offset value.
    return Fnv1a(bytes, size < 8 ? 0 : size - 8);
}

std::string EncodeState(const BatchState& state)
{
    CWriter writer;
    WriteBody(writer, state);
    writer.U64(Fnv1a(reinterpret_cast<const uint8_t*>(writer.bytes.data()), writer.bytes.size()));
    return writer.bytes;
}

size_t EncodedStateSize()
{
    // Measured by encoding a default state, so it follows WriteBody by itself. This relies on
    // BatchState's default method being Evolve, and the work is done once, on the first call.
    static const size_t size = EncodeState(BatchState{}).size();
    return size;
}

bool DecodeState(const uint8_t* bytes, size_t size, BatchState& state, std::string& reason)
{
    // Compares only as many bytes as there are, so a file holding just "VQN" passes here and is
    // reported as cut short. An empty file is refused as no state at all.
    const size_t magicBytes = size < sizeof kMagic ? size : sizeof kMagic;
    if (size == 0 || std::memcmp(bytes, kMagic, magicBytes) != 0) {
        reason = "not a velquin-batch state file";
        return false;
    }
    if (size < kHeaderSize) {
        reason = "cut short (" + std::to_string(size) + " bytes)";
        return false;
    }
    CReader header(bytes + sizeof kMagic);
    const uint32_t version = header.U32();
    if (version < kFirstFormatVersion || version > kStateFormatVersion) {
        reason = "state format " + std::to_string(version) + " is not supported (this program reads formats " +
                 std::to_string(kFirstFormatVersion) + " to " + std::to_string(kStateFormatVersion) + ")";
        return false;
    }
    // The size, fingerprint, seed and method come first in every format that has them.
    constexpr size_t kMethodEnd = kHeaderSize + 4 + 4 + 8 + 4 + 4;
    BatchState decoded;
    // Older formats carry no method, so decoded keeps its default, Evolve, and takes the evolution
    // branch below.
    if (version == kStateFormatVersion) {
        if (size < kMethodEnd) {
            reason = "cut short (" + std::to_string(size) + " bytes)";
            return false;
        }
        // Read from its fixed offset, 32, because the method decides the layout and must be known
        // before the fields are read in order.
        const uint32_t method = CReader(bytes + kMethodEnd - 4).U32();
        if (method > static_cast<uint32_t>(BatchMethod::Fit)) {
            reason = "corrupt: method " + std::to_string(method) + " is unknown";
            return false;
        }
        decoded.method = static_cast<BatchMethod>(method);
    }
    // Starts again right after the version; both branches therefore step over the method with a
    // discarded U32 where the format has one.
    CReader reader(bytes + kHeaderSize);
    if (decoded.method == BatchMethod::Fit) {
        // Guarantees that the counts DecodeFitBody reads before it knows the full size are there.
        if (size < kFitStateFixedSize) {
            reason = "cut short (" + std::to_string(size) + " bytes)";
            return false;
        }
        decoded.width = reader.U32();
        decoded.height = reader.U32();
        decoded.pictureFingerprint = reader.U64();
        decoded.seed = reader.U32();
        reader.U32();
        if (!DecodeFitBody(reader, bytes, size, decoded, reason))
            return false;
    } else {
        const bool wide = version != kFirstFormatVersion;
        // An evolution's size is fixed for each format, so the older sizes follow from the current
        // one by subtraction. The exact match required below keeps every later read inside the
        // buffer.
        const size_t expected = EncodedStateSize() - (version == kFirstFormatVersion    ? kFirstFormatShorter
                                                      : version == kSecondFormatVersion ? kSecondFormatShorter
                                                                                        : 0);
        if (size < expected) {
            reason = "cut short (" + std::to_string(size) + " of " + std::to_string(expected) + " bytes)";
            return false;
        }
        if (size > expected) {
            reason = "corrupt: longer than a state of this format";
            return false;
        }
        const size_t bodySize = expected - 8;
        if (StateChecksum(bytes, size) != CReader(bytes + bodySize).U64()) {
            reason = "corrupt: its checksum does not match";
            return false;
        }
        decoded.width = reader.U32();
        decoded.height = reader.U32();
        decoded.pictureFingerprint = reader.U64();
        decoded.seed = reader.U32();
        if (version == kStateFormatVersion)
            reader.U32();
        // Format 1's count is taken as unsigned and widened, so a stored 0x80000000 becomes
        // 2,147,483,648 rather than a negative number.
        decoded.bestIteration = wide ? reader.I64() : reader.U32();
        EvolutionSnapshot& evolution = decoded.evolution;
        reader.GenomeField(evolution.candidate);
        for (Genome& genome : evolution.population)
            reader.GenomeField(genome);
        for (int64_t& score : evolution.scores)
            score = reader.I64();
        reader.GenomeField(evolution.bestGenome);
        evolution.bestScore = reader.I64();
        evolution.lastStoredScore = reader.I64();
        decoded.iteration = wide ? reader.I64() : reader.U32();
        // The engine's counter is not in the file; it is rebuilt from the full count.
        evolution.iteration = EngineCounter(decoded.iteration);
        for (uint32_t& word : evolution.random.words)
            word = reader.U32();
        evolution.random.frontIndex = reader.I32();
        evolution.random.rearIndex = reader.I32();
        if (!IsValidRandomSourceState(evolution.random)) {
            reason = "corrupt: the random source's indices are impossible";
            return false;
        }
    }
    if (decoded.iteration < 0 || decoded.bestIteration < 0 || decoded.bestIteration > decoded.iteration) {
        reason = "corrupt: its iteration counts are impossible";
        return false;
    }
    if (decoded.width == 0 || decoded.height == 0) {
        reason = "corrupt: the working size is empty";
        return false;
    }
    // The only write to the caller's state, after the last check, so a failure leaves it as it
    // was.
    state = decoded;
    return true;
}

bool ReadStateFile(const std::string& path, BatchState& state, std::string& reason)
{
    std::string bytes;
    // A longer file arrives as one byte more than the limit, which exceeds the size of any
    // permitted fit, so DecodeState refuses it.
    if (!ReadWholeFile(path, kMostStateBytes, bytes, reason))
        return false;
    return DecodeState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), state, reason);
}
