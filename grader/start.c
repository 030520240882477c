/*
 * Starts one run for the grader's runner: sets the run's limits, takes
 * away any way to gain privilege, gives it a user of its own when asked,
 * and replaces itself with the program.  The runner could do all of this
 * itself, but only in a forked copy of itself, which costs far more than
 * starting this.
 *
 *   start CPU FSIZE NOFILE NPROC UID FOLDER FLAGS ERRFD -- PROGRAM ARGS...
 *
 * UID -1 keeps the user.  FLAGS: "0" closes standard input, "1" closes
 * standard output, "p" ignores SIGPIPE, "-" nothing.  If the program cannot
 * be started, its errno is written in decimal on ERRFD, which is closed on
 * exec otherwise, and the exit status is 127.
 */
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

static void limit(int resource, const char *value, long room);
static void run(char **argv);
static void fail(int fd, int number);

int main(int argc, char **argv)
{
	if (argc < 11 || strcmp(argv[9], "--") != 0)
		return 126;
	int errfd = atoi(argv[8]);
	fcntl(errfd, F_SETFD, FD_CLOEXEC);
	limit(RLIMIT_CPU, argv[1], 1);
	limit(RLIMIT_FSIZE, argv[2], 0);
	limit(RLIMIT_NOFILE, argv[3], 0);
	limit(RLIMIT_NPROC, argv[4], 0);
	limit(RLIMIT_CORE, "0", 0);
	if (strchr(argv[7], '0') != NULL)
		close(0);
	if (strchr(argv[7], '1') != NULL)
		close(1);
	if (strchr(argv[7], 'p') != NULL)
		signal(SIGPIPE, SIG_IGN);
	/* A set-user-ID file handed in runs as whoever started it. */
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		fail(errfd, errno);
	long uid = atol(argv[5]);
	if (uid >= 0) {
		if (setgroups(0, NULL) != 0 || setresgid(uid, uid, uid) != 0 ||
		    setresuid(uid, uid, uid) != 0)
			fail(errfd, errno);
	}
	if (chdir(argv[6]) != 0)
		fail(errfd, errno);
	run(argv + 10);
	fail(errfd, errno);
	return 127;
}

/*
 * Starts the program, looked for on PATH when its name has no slash.
 * Unlike execvp, a file the system cannot start is not handed to the
 * shell as a script: a source handed in without its .cpp must fail.
 */
static void run(char **argv)
{
	extern char **environ;
	if (strchr(argv[0], '/') != NULL) {
		execve(argv[0], argv, environ);
		return;
	}
	const char *path = getenv("PATH");
	if (path == NULL)
		path = "/usr/bin:/bin";
	int found = ENOENT;
	while (*path != '\0') {
		const char *end = strchr(path, ':');
		size_t length = end != NULL ? (size_t)(end - path) : strlen(path);
		char file[4096];
		if (length > 0 && length + strlen(argv[0]) + 2 < sizeof file) {
			memcpy(file, path, length);
			file[length] = '/';
			strcpy(file + length + 1, argv[0]);
			execve(file, argv, environ);
			if (errno != ENOENT && errno != ENOTDIR)
				found = errno;
		}
		path += length + (end != NULL);
	}
	errno = found;
}

/* Sets both limits of a resource: the hard one `room` above the soft. */
static void limit(int resource, const char *value, long room)
{
	if (strcmp(value, "-") == 0)
		return;
	struct rlimit wanted;
	wanted.rlim_cur = (rlim_t)atoll(value);
	wanted.rlim_max = wanted.rlim_cur + (rlim_t)room;
	setrlimit(resource, &wanted);
}

/* Says why the program could not be started, and ends. */
static void fail(int fd, int number)
{
	char text[16];
	int length = snprintf(text, sizeof text, "%d", number);
	if (length > 0 && write(fd, text, (size_t)length) < 0)
		_exit(127);
	_exit(127);
}
