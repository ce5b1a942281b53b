// A library under the archive-gap library's file name that lacks its export.
extern "C" __attribute__((visibility("default"))) int AtpStubWithoutExport() { return 0; }
