// Object.h - TObject, the root of the objects that raise events and pass themselves as Sender.
#pragma once

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};
