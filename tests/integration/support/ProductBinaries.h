#pragma once

#include "TestHost.h"

#include <ostream>
#include <string>
#include <vector>

namespace vantorel::integration
{

/** One built binary of one of the three products. */
struct ProductBinary
{
    std::string product; ///< "Machine", "Compressor" or "Echo"
    PluginBinary binary;
};

/** Names the product and format in test names and failure messages. */
void PrintTo (const ProductBinary& plugin, std::ostream* out);

/** Both formats of every product, or only those of one format ("VST3" or "LV2"). */
std::vector<ProductBinary> productBinaries (const std::string& onlyFormat = {});

} // namespace vantorel::integration
