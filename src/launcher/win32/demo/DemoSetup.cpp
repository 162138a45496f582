// DemoSetup.cpp - the Setup.exe of the demo payload: leaves a marker file so a run can be checked.
//
// It writes "setup-ran.txt" into its current folder (the launcher starts it in the unpacking
// folder) holding its own path and that folder, one per line, and ends at once.
#include <windows.h>

#include <cstdio>

int main() {
  char self[MAX_PATH] = {};
  char folder[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  ::GetCurrentDirectoryA(MAX_PATH, folder);
  std::FILE* marker = std::fopen("setup-ran.txt", "wb");
  if (marker == nullptr) return 1;
  std::fprintf(marker, "%s\r\n%s\r\n", self, folder);
  std::fclose(marker);
  return 0;
}
