// ExceptionKind.h - asking a captured exception what it is without letting it go.
#pragma once

#include <exception>

// Whether the captured exception is an E (or derives from one); false for an empty pointer.
template <class E>
bool HoldsException(const std::exception_ptr& captured) {
  if (!captured) return false;
  try {
    std::rethrow_exception(captured);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}
