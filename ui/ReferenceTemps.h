#pragma once
// The reference temperatures a temperature calibration offers: twelve {text, value} pairs,
// the item at kDefaultReferenceIndex ("24℃") selected at start.
struct SReferenceTemp {
    const char* text;
    int value;
};
inline constexpr SReferenceTemp kReferenceTemps[] = {
    {"0℃", 0},   {"10℃", 10}, {"12℃", 12}, {"14℃", 14}, {"16℃", 16}, {"18℃", 18},
    {"20℃", 20}, {"22℃", 22}, {"24℃", 24}, {"26℃", 26}, {"28℃", 28}, {"30℃", 30},
};
inline constexpr int kDefaultReferenceIndex = 8;
