#pragma once

namespace qel {

// Kept by name; it has no members.
class iOSNative {};

}  // namespace qel
