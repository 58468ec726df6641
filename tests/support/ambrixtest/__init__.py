"""What the Python tests, the benchmarks, the tools and the packaging check share: private X and
sound servers and the Wine session, the capture of the sink's monitor and its tones, the program
started in a folder of its own, its windows, the processes it leaves and the checks' report.

Import it the ordinary way (`from ambrixtest.servers import Desktop`) with tests/support on
PYTHONPATH, as CTest and scripts/python3.sh set it."""
