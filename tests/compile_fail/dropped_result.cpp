// Must not compile quietly: a Result dropped on the floor is a lost failure.
#include "base/result.h"

orvik::Result<int> parsed() { return 1; }

int main() { parsed(); }
