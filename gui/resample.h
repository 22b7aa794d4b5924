// Weight tables for resampling images at the fractional ratios 5:8, 3:4,
// 7:8, 9:8 and 5:4, and the toolkit's image exception.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace gui {

// Thrown by the image decoders and the image loader.
class EBitmap : public std::exception {
public:
    explicit EBitmap(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// Each destination pixel blends two neighbouring source pixels per axis; a
// weight w (0..period) is the share of the first, in 1/period. The pattern's
// middle weight leans away from a strong edge next to it.
struct ResamplePlan {
    // A boundary counts as an edge when its strength exceeds the threshold;
    // this threshold makes none count.
    static constexpr int32_t noEdges = 1 << 30;

    int32_t period = 8;
    std::vector<int32_t> columnEdges;
    int32_t columnThreshold = noEdges;
    std::vector<int32_t> columnWeights;
    int32_t outputsPerPeriod = 7;
    std::vector<int32_t> rowEdges;
    int32_t rowThreshold = noEdges;
    std::vector<int32_t> rowWeights;

    // Strengths of the boundaries between horizontally (or vertically)
    // adjacent pixels, summed over the image, and their threshold.
    void measureColumnEdges(const uint32_t* pixels, int32_t w, int32_t h);
    void measureRowEdges(const uint32_t* pixels, int32_t w, int32_t h);
    // Fills `weights` (sized to the destination extent beforehand) block by
    // block from the pattern of period : outputsPerPeriod.
    void buildWeights(const std::vector<int32_t>& edges, int32_t threshold, std::vector<int32_t>& weights) const;
};

// The largest of the four absolute byte differences of two pixel words.
int32_t edgeStrength(uint32_t a, uint32_t b);

} // namespace gui
