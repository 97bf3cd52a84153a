/*
 * Gathers the built binaries of all three products into one list of product and format pairs,
 * which parameterised tests run over and name through PrintTo.
 */
#include "ProductBinaries.h"

#include "EchoBinaries.h"

namespace vantorel::integration
{

// Prints, for example, "Echo_LV2".
void PrintTo (const ProductBinary& plugin, std::ostream* out)
{
    *out << plugin.product << "_" << plugin.binary.format;
}

std::vector<ProductBinary> productBinaries (const std::string& onlyFormat)
{
    std::vector<ProductBinary> all;

    // Products come in the order Machine, Compressor, Echo, each with its binaries in its own
    // list's order; the format filter is an exact, case-sensitive match, so "LV2" keeps three
    // entries and an unknown format keeps none.
    for (const auto& [product, binaries] :
         { std::pair{ "Machine", machineBinaries() }, std::pair{ "Compressor", compressorBinaries() },
           std::pair{ "Echo", echoBinaries() } })
        for (const auto& binary : binaries)
            if (onlyFormat.empty() || binary.format == onlyFormat)
                all.push_back ({ product, binary });

    return all;
}

} // namespace vantorel::integration
