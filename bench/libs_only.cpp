// Loads its shared libraries and ends: built once with the bare tray's
// libraries and once with Quotray's, it shows what loading them costs
// before any code of either program runs.
int main() { return 0; }
