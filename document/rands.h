// TMvRandom: the index shuffler of the native format's block tables. Each draw advances a
// 32-bit linear congruential state by the seed and takes one of the indexes not drawn yet.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

class TMvRandom {
public:
    explicit TMvRandom(uint32_t ASeed) : Seed(ASeed) {}

    // The indexes become 0 .. N - 1, none drawn; the state is kept.
    void Reset(int N);
    // An index not drawn since the last Reset: State := State x K + Seed (mod 2^32), then
    // the remaining index at position State mod (number left). -1 when none is left.
    int Next();

    uint32_t Seed;
    uint32_t State = 0;
    int32_t Count = 0;

    // The generator's multiplier.
    static constexpr uint32_t Multiplier = 0x2C9277B5u;

private:
    // The remaining indexes as a Fenwick tree of presence counts, so that taking the k-th
    // remaining index costs a logarithm of the count and not a shift of the list.
    std::vector<int32_t> tree_;
};

}  // namespace kv
