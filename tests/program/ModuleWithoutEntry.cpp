// A shared module that lacks the window module's entry.
extern "C" __attribute__((visibility("default"))) int marrowby_not_the_entry() {
  return 0;
}
