/*
 * Turns a GenomeDocument into JSON text and back. Encoding writes the newest form, while decoding
 * takes either form, told apart by the version number. WholeNumber and Side check each integer and
 * word the reason for a refusal, which the decoder passes up unchanged or with the circle's index
 * in front. Decoding fills a local document and hands it over as its last step, so a refused text
 * leaves the caller's document as it was. Reading a file adds a size limit ahead of the decoding.
 */
#include "batch/genome_json.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "batch/whole_file.h"

namespace {

using Json = nlohmann::ordered_json;

// The evolution's genome file is a few tens of kilobytes, a fitting method's about 120 bytes a circle; a
// much larger file is no genome.
constexpr size_t kMostGenomeBytes = (64u << 10) + 200 * kMostGenomeCircles;

// These three texts are written into the file for its readers. The decoder does not look at them,
// so a change of wording here does not change how a file is read.
constexpr const char* kCoordinates =
    "circle centres (x, y) and radii are in working-size pixels (workingWidth x workingHeight); the origin is the "
    "top left corner, x grows to the right and y downwards; a centre may lie outside the picture";
constexpr const char* kCoverage =
    "a circle covers pixel (px, py) when radius > 0 and (px - x)^2 + (py - y)^2 < radius^2";
constexpr const char* kColours =
    "over black, each circle adds red, green and blue (which may be negative) in 1/256 intensity steps to every pixel "
    "it covers; each channel's sum is then shifted right by 8 bits and clamped to 0..255";

// A whole number of a JSON value within [least, most].
template <typename Integer>
bool WholeNumber(const Json& object, const char* key, Integer& value, std::string& reason, bool required = true)
{
    // A missing optional key counts as success and leaves value untouched, so the caller's default
    // stands.
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required)
            reason = std::string("no \"") + key + "\"";
        return !required;
    }
    // The test goes by how the number is written: 3.0 is parsed as a floating-point number and
    // refused, although its value is whole.
    if (!found->is_number_integer()) {
        reason = std::string("\"") + key + "\" is not a whole number";
        return false;
    }
    // The parser stores non-negative integers as unsigned and negative ones as signed, so each is
    // compared in its own 64-bit type and no sign is lost. For an int32_t, 4294967295 exceeds
    // 2147483647 and is refused; for a uint32_t, -1 is below 0 and is refused too, instead of
    // wrapping.
    const bool fits = found->is_number_unsigned()
                          ? found->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<Integer>::max())
                          : found->get<int64_t>() >= static_cast<int64_t>(std::numeric_limits<Integer>::min()) &&
                                found->get<int64_t>() <= static_cast<int64_t>(std::numeric_limits<Integer>::max());
    if (!fits) {
        reason = std::string("\"") + key + "\" is out of range";
        return false;
    }
    value = found->get<Integer>();
    return true;
}

// A required whole number of at least 1. A value that is too small has already been stored when it
// is refused, which is harmless only because the decoder passes fields of its local document.
bool Side(const Json& object, const char* key, int32_t& value, std::string& reason)
{
    if (!WholeNumber(object, key, value, reason))
        return false;
    if (value < 1) {
        reason = std::string("\"") + key + "\" is not a positive size";
        return false;
    }
    return true;
}

}  // namespace

std::string EncodeGenomeJson(const GenomeDocument& document)
{
    Json circles = Json::array();
    for (const Circle& circle : document.circles)
        circles.push_back({{"x", circle.x},
                           {"y", circle.y},
                           {"radius", circle.radius},
                           {"red", circle.red},
                           {"green", circle.green},
                           {"blue", circle.blue}});
    // The version written is the constant, not document.version, so a decoded first-form document
    // is encoded in the newest form, with a picture size of 0 x 0. An error that is infinite or
    // not a number comes out as null, which the decoder skips.
    const Json json = {
        {"format", "velquin genome"},
        {"version", kGenomeFormatVersion},
        {"picture", document.picture},
        {"pictureWidth", document.pictureWidth},
        {"pictureHeight", document.pictureHeight},
        {"workingWidth", document.width},
        {"workingHeight", document.height},
        {"coordinates", kCoordinates},
        {"coverage", kCoverage},
        {"colours", kColours},
        {"seed", document.seed},
        {"iteration", document.iteration},
        {"bestScore", document.bestScore},
        {"error", document.error},
        {"circles", circles},
    };
    // Invalid UTF-8 in a picture name is replaced rather than thrown on.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool DecodeGenomeJson(const std::string& text, GenomeDocument& document, std::string& reason)
{
    // With exceptions turned off, malformed text yields a discarded value instead of a throw, and
    // the next test catches it.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        reason = "not a genome file (no JSON object)";
        return false;
    }
    GenomeDocument decoded;
    if (!WholeNumber(json, "version", decoded.version, reason, false))
        return false;
    // The default of decoded.version is the newest version, so an absent key must be turned into
    // version 1 explicitly.
    if (json.find("version") == json.end())
        decoded.version = 1;
    if (decoded.version < 1 || decoded.version > kGenomeFormatVersion) {
        reason = "genome format version " + std::to_string(decoded.version) + " is not known (1 to " +
                 std::to_string(kGenomeFormatVersion) + " are read)";
        return false;
    }
    // The first form has no picture size, which stays 0 for not known. The newer form must give
    // one, but Side is not used for it, because 0 is a valid entry there.
    if (decoded.version == 1) {
        if (!Side(json, "width", decoded.width, reason) || !Side(json, "height", decoded.height, reason))
            return false;
    } else if (!Side(json, "workingWidth", decoded.width, reason) ||
               !Side(json, "workingHeight", decoded.height, reason) ||
               !WholeNumber(json, "pictureWidth", decoded.pictureWidth, reason) ||
               !WholeNumber(json, "pictureHeight", decoded.pictureHeight, reason)) {
        return false;
    }
    // Picture and error are informative: a missing one or one of the wrong type keeps its default.
    // Seed, iteration and bestScore may be missing too, but a malformed one refuses the file.
    if (const auto picture = json.find("picture"); picture != json.end() && picture->is_string())
        decoded.picture = picture->get<std::string>();
    if (!WholeNumber(json, "seed", decoded.seed, reason, false) ||
        !WholeNumber(json, "iteration", decoded.iteration, reason, false) ||
        !WholeNumber(json, "bestScore", decoded.bestScore, reason, false))
        return false;
    if (const auto error = json.find("error"); error != json.end() && error->is_number())
        decoded.error = error->get<double>();

    const auto circles = json.find("circles");
    if (circles == json.end() || !circles->is_array()) {
        reason = "no \"circles\" list";
        return false;
    }
    // The count is checked before the resize, so an oversized list never gets its circles
    // allocated. An empty list is accepted.
    if (circles->size() > kMostGenomeCircles) {
        reason =
            std::to_string(circles->size()) + " circles; a genome holds at most " + std::to_string(kMostGenomeCircles);
        return false;
    }
    decoded.circles.resize(circles->size());
    for (size_t index = 0; index < circles->size(); ++index) {
        const Json& entry = (*circles)[index];
        Circle& circle = decoded.circles[index];
        if (!entry.is_object()) {
            reason = "circle " + std::to_string(index) + " is not an object";
            return false;
        }
        // The braced list needs one element type, so all six fields of Circle must have the same
        // integer type. Each key is required in every circle.
        for (auto [key, field] :
             {std::pair{"x", &circle.x}, std::pair{"y", &circle.y}, std::pair{"radius", &circle.radius},
              std::pair{"red", &circle.red}, std::pair{"green", &circle.green}, std::pair{"blue", &circle.blue}}) {
            if (!WholeNumber(entry, key, *field, reason)) {
                reason = "circle " + std::to_string(index) + ": " + reason;
                return false;
            }
        }
    }
    document = decoded;
    return true;
}

bool ReadGenomeFile(const std::string& path, GenomeDocument& document, std::string& reason)
{
    // The limit comes to 65,536 + 200 x 4,000,000 = 800,065,536 bytes, and longer text is refused
    // before it reaches the parser.
    std::string text;
    if (!ReadWholeFile(path, kMostGenomeBytes, text, reason))
        return false;
    if (text.size() > kMostGenomeBytes) {
        reason = "too large for a genome file";
        return false;
    }
    return DecodeGenomeJson(text, document, reason);
}
