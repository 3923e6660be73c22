#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "evolution/genome.h"

// The genome file the batch tool writes as JSON, and reads back to render it again (--render).
//
// Version 2 says what the numbers mean: the picture's own size and the working size, that circle centres
// and radii are in working-size pixels with the origin at the top left corner (x to the right, y down; a
// centre may lie outside the picture), and that each circle adds its red, green and blue over black in
// 1/256 intensity steps, each channel's sum then shifted down by 8 bits and clamped to 0..255. Files of
// the first form (no "version", the working size as "width" and "height") are read too.

constexpr int kGenomeFormatVersion = 2;

struct GenomeDocument {
    int version = kGenomeFormatVersion;
    std::string picture;       // the input picture's name as given
    int32_t pictureWidth = 0;  // 0: not known (a first-form file)
    int32_t pictureHeight = 0;
    int32_t width = 0;  // the working size, which the circles' coordinates refer to
    int32_t height = 0;
    uint32_t seed = 0;
    int64_t iteration = 0;
    int64_t bestScore = 0;
    double error = 0;
    std::vector<Circle> circles;  // the demo's evolution writes its 150, the fitting method any number
};

// The most circles a genome file may hold, as many as a state file.
constexpr size_t kMostGenomeCircles = 4'000'000;

std::string EncodeGenomeJson(const GenomeDocument& document);

// Decodes a genome file of either form, with the circles it lists. Returns false with a
// reason ("not JSON: ...", "no working size", "circle 3: radius is not a whole number", ...) otherwise.
bool DecodeGenomeJson(const std::string& text, GenomeDocument& document, std::string& reason);

// Reads and decodes a genome file, through the same regular-file check as pictures.
bool ReadGenomeFile(const std::string& path, GenomeDocument& document, std::string& reason);
