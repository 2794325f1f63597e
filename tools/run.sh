#!/usr/bin/env bash
echo "The wedge itself is not built yet; 'make test' builds and tests what exists."
