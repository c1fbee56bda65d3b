#include <cstdio>

int main() {
  std::puts(" vrfbfit: the estimation is not built yet.");
  return 0;
}
