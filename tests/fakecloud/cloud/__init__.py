"""The fake cloud as a package: `core` holds what every service shares, and each
service (e.g. `computing`) is a sub-package with one module per API family."""
