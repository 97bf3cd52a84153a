#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantorel::test
{

/** A walk over `rows` rows from `first` that takes every change from one row to another once
    (an Euler circuit of the complete graph) and ends back on `first`. */
inline std::vector<int> everyChange (int rows, int first)
{
    std::vector<std::vector<int>> unused (static_cast<std::size_t> (rows));

    for (int from = 0; from < rows; ++from)
        for (int to = rows - 1; to >= 0; --to)
            if (to != from)
                unused[static_cast<std::size_t> (from)].push_back (to);

    std::vector<int> stack{first}, walk;

    while (!stack.empty())
    {
        auto& next = unused[static_cast<std::size_t> (stack.back())];

        if (next.empty())
        {
            walk.push_back (stack.back());
            stack.pop_back();
        }
        else
        {
            stack.push_back (next.back());
            next.pop_back();
        }
    }

    std::reverse (walk.begin(), walk.end());
    return walk;
}

} // namespace vantorel::test
