// Placeholder unit for a library whose modules are not written yet.
namespace {
[[maybe_unused]] const int kEmptyUnit = 0;
}
