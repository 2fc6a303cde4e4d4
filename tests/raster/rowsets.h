// The row function sets for tests that run a fast path under each one: the sets, and a scope
// that makes Rows() return a set's table, then the best one again.
#pragma once

#include "raster/rows.h"

namespace kvtest {

inline const kv::TRowSet AllRowSets[] = {kv::TRowSet::Scalar, kv::TRowSet::SSE2, kv::TRowSet::AVX2};

// Active is false (nothing changes) when the processor cannot run the set.
struct TRowSetScope {
    explicit TRowSetScope(kv::TRowSet Set) : Active(kv::UseRowSet(Set)) {}
    ~TRowSetScope()
    {
        for (kv::TRowSet s : {kv::TRowSet::AVX2, kv::TRowSet::SSE2, kv::TRowSet::Scalar})
            if (kv::UseRowSet(s))
                break;
    }
    TRowSetScope(const TRowSetScope&) = delete;
    TRowSetScope& operator=(const TRowSetScope&) = delete;
    bool Active;
};

}  // namespace kvtest
