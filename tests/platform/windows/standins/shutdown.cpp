// Stands in for the system's shutdown.exe in the tests: records its arguments and answers as the test says,
// acting on nothing (see standin_main.h).

#include "standin_main.h"

int main() {
    return velmora::testing::run_standin("shutdown");
}
