#pragma once

namespace platform {

/// The root of the platform's objects: what a menu item's target and an
/// action's sender are.
class NSObject {
 public:
  virtual ~NSObject() = default;
};

}  // namespace platform
