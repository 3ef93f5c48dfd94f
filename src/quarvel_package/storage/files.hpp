#pragma once
// The package's file steps are the shared file layer with LasError failures.

#include "quarvel_core/files.hpp"

namespace quarvel_package::storage {
namespace files = quarvel_core::files;
}  // namespace quarvel_package::storage
