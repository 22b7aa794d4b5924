// Drives one graph node slice by slice from arrays, for the dynamics tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "dsp/wave/graph.h"

namespace dynrig {

// Plays an array; `flagConstant` marks its blocks constant (for operands).
class ArraySource : public wave::Producer {
public:
    explicit ArraySource(wave::Environment* env) : wave::Producer(env) {}
    void produce(wave::BasicBlock<float>* block, int32_t n, int32_t) override {
        for (int32_t i = 0; i < n; ++i) {
            const size_t k = position + static_cast<size_t>(i);
            block->data[i] = k < samples.size() ? samples[k] : (samples.empty() ? 0.0f : samples.back());
        }
        block->constant = flagConstant;
        position += static_cast<size_t>(n);
    }
    std::vector<float> samples;
    size_t position = 0;
    bool flagConstant = false;
};

// Hands on its producer's blocks, never marked held: a reader behind it pulls
// the producer every slice.
class Unkept : public wave::Producer {
public:
    Unkept(wave::Environment* env, wave::Producer* p) : wave::Producer(env, kNoOwnBlock), of(p) {}
    void produce(wave::BasicBlock<float>*, int32_t n, int32_t) override { handOn(of->pull(n)); }
    wave::Producer* of;
};

// Pulls `node` over the whole input in slices of the given lengths (cycled).
inline std::vector<float> run(wave::Environment& env, ArraySource& src, wave::Producer& node,
                              const std::vector<float>& input, const std::vector<int32_t>& slices = {256},
                              std::vector<const wave::BasicBlock<float>*>* blocks = nullptr) {
    src.samples = input;
    src.position = 0;
    std::vector<float> out;
    size_t done = 0, s = 0;
    while (done < input.size()) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(slices[s++ % slices.size()], input.size() - done));
        env.tick();
        const wave::BasicBlock<float>* b = node.pull(n);
        if (blocks) blocks->push_back(b);
        out.insert(out.end(), b->data, b->data + n);
        env.advance(n);
        done += static_cast<size_t>(n);
    }
    return out;
}

} // namespace dynrig
