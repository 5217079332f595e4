#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostiv {

// ostiv-db render FILE ID BASENAME [--dir FOLDER] [--plate IMAGE]: the three pictures of a
// stored measurement, rebuilt as the workbench shows it, for reports made in batch.
int RenderCommand(const std::vector<std::string>& args);

} // namespace ostiv
