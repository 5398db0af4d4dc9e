// A fixture for the control-state check: a C face that remembers something between calls.

namespace {

int calls_so_far = 0;

}  // namespace

extern "C" int count_a_call() {
    return ++calls_so_far;
}
