// A minimal loadable library for the dynamic-loader tests.
extern "C" int QrvTestLibAnswer() { return 42; }
