#include "app/environment.h"
int main() {
  quotray::setup_environment();
  return 0;
}
