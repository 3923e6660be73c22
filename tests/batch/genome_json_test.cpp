/*
 * Pins the text form of a saved genome from both sides: a document is encoded, parsed as plain
 * JSON to check the keys other programs rely on, then decoded and compared with what went in.
 * Hand-written texts cover the older form and the refusals. Decoding reports through its return
 * value and a reason string, and the tests look for a phrase in the reason instead of comparing it
 * whole. Circle lists are compared through one helper shared by the reading tests.
 */
#include "batch/genome_json.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// The sizes are compared first, so memcmp never reads past the shorter list. Comparing bytes
// covers whatever fields Circle has, but it would compare padding too, so Circle has to stay a
// plain struct without gaps.
bool SameCircles(const std::vector<Circle>& a, const std::vector<Circle>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Circle)) == 0;
}

TEST(GenomeJsonTest, WritesItsConventionAndReadsBackEveryValue)
{
    GenomeDocument document;
    document.picture = "cat.jpg";
    document.pictureWidth = 2560;
    document.pictureHeight = 1600;
    document.width = 256;
    document.height = 160;
    document.seed = 4000000000u;
    // Like the seed above, which exceeds a signed 32-bit integer, this and the score need more
    // than 32 bits; a narrower type anywhere on the way out or back would change them.
    document.iteration = 5000000000;
    document.bestScore = 123456789012;
    document.error = 12.5;
    // More circles than the demo's genome holds, as the fitting method writes.
    for (int index = 0; index < kCircleCount + 20; ++index)
        document.circles.push_back({index - 75, -index, index * 3, -255 * index, 1 << 20, index});
    // Puts the ends of the 32-bit range, a zero and a negative blue into one circle, so clamping
    // or narrowing in either direction shows in the comparison below.
    document.circles[7] = {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0, -1};

    const std::string text = EncodeGenomeJson(document);
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["version"], 2);
    EXPECT_EQ(json["pictureWidth"], 2560);
    EXPECT_EQ(json["workingWidth"], 256);
    EXPECT_NE(json["coordinates"].get<std::string>().find("top left"), std::string::npos);
    EXPECT_NE(json["colours"].get<std::string>().find("1/256"), std::string::npos);
    EXPECT_NE(json["colours"].get<std::string>().find("clamped"), std::string::npos);

    GenomeDocument decoded;
    std::string reason;
    ASSERT_TRUE(DecodeGenomeJson(text, decoded, reason)) << reason;
    EXPECT_EQ(decoded.version, 2);
    EXPECT_EQ(decoded.picture, "cat.jpg");
    EXPECT_EQ(decoded.pictureWidth, 2560);
    EXPECT_EQ(decoded.pictureHeight, 1600);
    EXPECT_EQ(decoded.width, 256);
    EXPECT_EQ(decoded.height, 160);
    EXPECT_EQ(decoded.seed, 4000000000u);
    EXPECT_EQ(decoded.iteration, 5000000000);
    EXPECT_EQ(decoded.bestScore, 123456789012);
    EXPECT_TRUE(SameCircles(decoded.circles, document.circles));
}

// The first form, as earlier versions of the tool wrote it: no version, the working size as width and
// height, the picture's own size unknown.
TEST(GenomeJsonTest, ReadsTheFirstForm)
{
    const std::string text = R"({"picture": "a.png", "width": 24, "height": 16, "seed": 1, "iteration": 200,
        "bestScore": 99, "error": 2.0, "colourUnit": "1/256 of an intensity step, added per channel",
        "circles": [{"x": 1, "y": 2, "radius": 3, "red": 4, "green": 5, "blue": 6}]})";
    GenomeDocument decoded;
    std::string reason;
    ASSERT_TRUE(DecodeGenomeJson(text, decoded, reason)) << reason;
    EXPECT_EQ(decoded.version, 1);
    EXPECT_EQ(decoded.width, 24);
    EXPECT_EQ(decoded.height, 16);
    EXPECT_EQ(decoded.pictureWidth, 0);
    EXPECT_TRUE(SameCircles(decoded.circles, {{1, 2, 3, 4, 5, 6}}));
}

TEST(GenomeJsonTest, RefusesWhatIsNoGenome)
{
    // Left without braces so that a row can wrap it and append its own circle list.
    const std::string size =
        R"("version": 2, "pictureWidth": 48, "pictureHeight": 32, "workingWidth": 24, "workingHeight": 16)";
    const std::string circle = R"({"x": 1, "y": 2, "radius": 3, "red": 4, "green": 5, "blue": 6})";
    struct Row {
        std::string text;
        std::string reason;
    };
    // The third row lacks sizes too, so the version must be judged before them. 2147483648 is one
    // more than INT32_MAX, and it sits in the second circle to show that circles are counted from
    // 0.
    const Row rows[] = {
        {"", "no JSON object"},
        {"[1, 2]", "no JSON object"},
        {R"({"version": 3, "circles": []})", "version 3 is not known"},
        {R"({"version": 2, "workingWidth": 24, "circles": []})", "no \"workingHeight\""},
        {R"({"width": 0, "height": 16, "circles": []})", "\"width\" is not a positive size"},
        {"{" + size + "}", "no \"circles\" list"},
        {"{" + size + R"(, "circles": [{"x": 1, "y": 2, "radius": 1.5, "red": 4, "green": 5, "blue": 6}]})",
         "circle 0: \"radius\" is not a whole number"},
        {"{" + size + R"(, "circles": [)" + circle +
             R"(, {"x": 2147483648, "y": 2, "radius": 1, "red": 4, "green": 5, "blue": 6}]})",
         "circle 1: \"x\" is out of range"},
        {"{" + size + R"(, "circles": [{"x": 1, "y": 2, "radius": 3, "red": 4, "green": 5}]})",
         "circle 0: no \"blue\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 120));
        GenomeDocument decoded;
        // A marker value: a refused text must leave the caller's width as it was.
        decoded.width = 77;
        std::string reason;
        EXPECT_FALSE(DecodeGenomeJson(row.text, decoded, reason));
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
        EXPECT_EQ(decoded.width, 77);
    }
}

}  // namespace
