// AbBase.h - the root of the zip kit's components and the abstract progress meter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Object.h"

// Root component: carries the kit's version text and whether it is being designed (a component
// at design time only stores property values).
class TAbBaseComponent : public TObject {
public:
  // Always "3.04"; assigning is ignored.
  std::string Version() const { return "3.04"; }
  void SetVersion(const std::string&) {}
  bool Designing() const { return FDesigning; }
  void SetDesigning(bool value) { FDesigning = value; }

protected:
  bool FDesigning = false;
};

// A progress meter a component can be linked to.
class TAbMeterLink : public TAbBaseComponent {
public:
  virtual void ShowProgress(uint8_t progress) = 0;
  virtual void ResetMeter() = 0;
};
