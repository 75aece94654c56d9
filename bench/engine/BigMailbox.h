// What the engine benches on a large mail database share: the peak memory
// figure and the bodies made present for every row.
#pragma once

#include "common/CppSQLite3.h"

#include <string>
#include <sys/resource.h>

inline long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Every body present in `cache`, so the start's pass over missing bodies wants none.
inline void SetBodiesPresent(const std::string& path, const std::string& cache)
{
    CppSQLite3DB sql;
    sql.open(path.c_str());
    CppSQLite3Statement st = sql.compileStatement("UPDATE Email SET mSourceSaveFile = ?, mSize = 4000");
    st.bind(1, cache.c_str());
    st.execDML();
    st.finalize();
    sql.close();
}
