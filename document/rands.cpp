// The index shuffler of the native format's block tables.
#include "document/rands.h"

#include <algorithm>

namespace kv {

void TMvRandom::Reset(int N)
{
    Count = std::max(N, 0);
    tree_.assign(size_t(Count) + 1, 0);
    // Every index present once: node i covers i - lowbit(i) + 1 .. i.
    for (int32_t i = 1; i <= Count; ++i)
        tree_[size_t(i)] = i & -i;
}

int TMvRandom::Next()
{
    if (Count <= 0)
        return -1;
    State = State * Multiplier + Seed;
    int32_t k = int32_t(State % uint32_t(Count));  // 0-based rank among the remaining
    // Descend to the smallest position whose prefix count exceeds k.
    const int32_t n = int32_t(tree_.size()) - 1;
    int32_t pos = 0;
    int32_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        const int32_t next = pos + step;
        if (next <= n && tree_[size_t(next)] <= k) {
            pos = next;
            k -= tree_[size_t(next)];
        }
    }
    const int32_t index = pos;  // 0-based index = 1-based position pos + 1, minus one
    for (int32_t i = pos + 1; i <= n; i += i & -i)
        --tree_[size_t(i)];
    --Count;
    return index;
}

}  // namespace kv
