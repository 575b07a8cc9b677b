// Removed once the simulated drive lands.
namespace nalor::sim { int placeholder = 0; }
